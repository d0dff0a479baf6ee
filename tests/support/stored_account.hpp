// An account of a store as a test follows it: each read is a copy of what the store holds at
// that moment, and each change goes through the store (and is saved), as the program's own
// changes do.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "store/store.hpp"

namespace orvelo::testing {

class StoredAccount {
 public:
  StoredAccount(store::Store& st, std::string id) : st_(&st), ID(std::move(id)) {}

  // What the store holds now; reads through it cannot write to the store by mistake. An
  // account deleted since reads as its ID alone.
  struct Now {
    store::Account account;
    const store::Account* operator->() const { return &account; }
  };
  Now operator->() const { return {**this}; }
  store::Account operator*() const {
    store::Account gone;
    gone.ID = ID;
    return st_->account(ID).value_or(gone);
  }

  void edit(const std::function<void(store::Account&)>& change) const {
    EXPECT_TRUE(st_->update([&](store::Config& c) {
                     if (store::Account* a = store::findAccount(c, ID)) change(*a);
                   })
                    .ok());
  }

 private:
  store::Store* st_;

 public:
  const std::string ID;
};

// Adds `a` to the store and saves.
inline StoredAccount addStored(store::Store& st, store::Account a) {
  std::string id = a.ID;
  EXPECT_TRUE(st.update([&](store::Config& c) { c.Accounts.push_back(std::move(a)); }).ok());
  return {st, std::move(id)};
}

}  // namespace orvelo::testing
