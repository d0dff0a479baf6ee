// The store's own lock, seen from its callers: threads that update at once, the save that
// every update makes, and a save that fails.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/file.hpp"
#include "store/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::store {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

Account named(const std::string& id) {
  Account a;
  a.ID = id;
  a.Name = "Cuenta " + id;
  return a;
}

// Writers add accounts and change one shared account while readers copy the settings: no
// change is lost, no reader sees half of one, and the file holds them all.
TEST(StoreLock, UpdatesFromManyThreadsLoseNothing) {
  TempDir t;
  const fs::path path = t.path() / "config.json";
  auto st = LoadStoreFrom(path);
  ASSERT_TRUE(st->update([](Config& c) { c.Accounts.push_back(named("comun")); }).ok());
  constexpr int kWriters = 6, kEach = 20;
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        // Each writer's change moves the counter and adds its account in one update.
        const Config c = st->config();
        const auto known = findAccount(c, "comun")->KnownIDs.size();
        if (known + 1 != c.Accounts.size()) ++torn;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        const std::string id = std::to_string(w) + "-" + std::to_string(i);
        base::ignoreError(st->update([&](Config& c) {
          c.Accounts.push_back(named(id));
          findAccount(c, "comun")->KnownIDs.push_back(id);
        }));
      }
    });
  }
  for (auto& w : writers) w.join();
  writing = false;
  for (auto& r : readers) r.join();

  EXPECT_EQ(torn, 0);
  for (const Config& c : {st->config(), LoadStoreFrom(path)->config()}) {
    ASSERT_EQ(c.Accounts.size(), 1u + kWriters * kEach);
    EXPECT_EQ(findAccount(c, "comun")->KnownIDs.size(), size_t{kWriters * kEach});
    for (int w = 0; w < kWriters; ++w) {
      for (int i = 0; i < kEach; ++i) {
        EXPECT_NE(findAccount(c, std::to_string(w) + "-" + std::to_string(i)), nullptr);
      }
    }
  }
}

// An update is on disk when it returns; a change that says it changed nothing writes nothing;
// a copy taken before is the caller's own and does not move.
TEST(StoreLock, AnUpdateSavesAndACopyStaysAsItWas) {
  TempDir t;
  const fs::path path = t.path() / "datos" / "config.json";
  auto st = LoadStoreFrom(path);
  const Config before = st->config();
  ASSERT_TRUE(st->update([](Config& c) { c.Folder = "/avisos"; }).ok());
  EXPECT_EQ(LoadStoreFrom(path)->config().Folder, "/avisos");
  EXPECT_NE(before.Folder, "/avisos");

  fs::remove(path);
  ASSERT_TRUE(st->update([](Config& c) {
                  c.Folder = "/otra";
                  return false;
                }).ok());
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(st->read([](const Config& c) { return c.Folder; }), "/otra");
}

// A save that fails keeps the change for the rest of the process and says why; the next
// save that works writes it with its own.
TEST(StoreLock, AFailedSaveKeepsTheChangeAndReportsIt) {
  TempDir t;
  const fs::path path = t.path() / "config.json";
  spit(path, R"({"folder":"viejo"})");
  auto st = LoadStoreFrom(path);
  base::setBeforeRenameHook([](const fs::path&) { return false; });
  base::Error err = st->update([](Config& c) { c.Folder = "nuevo"; });
  base::setBeforeRenameHook(nullptr);
  EXPECT_FALSE(err.ok());
  EXPECT_FALSE(err.message().empty());
  EXPECT_EQ(st->config().Folder, "nuevo");
  EXPECT_EQ(slurp(path), R"({"folder":"viejo"})");

  ASSERT_TRUE(st->update([](Config& c) { c.Extract = true; }).ok());
  const Config back = LoadStoreFrom(path)->config();
  EXPECT_EQ(back.Folder, "nuevo");
  EXPECT_TRUE(back.Extract);
}

TEST(StoreLock, EditingAnAccountKeepsWhatBelongsToIt) {
  Account stored = named("a1");
  stored.User = "Ana";
  stored.PassEnc = "vieja";
  stored.Casfim = "42";
  stored.Razon = "Caja, S.C.";
  stored.Cartera = "/c/clientes.csv";
  stored.UltimoCruce = Cruce{1, 0, 0, "/c/Coincidencias.csv", "1 cliente", ""};
  struct Case {
    std::string name;
    AccountEdit edit;
    bool saved, changed, entityKept, screeningKept;
    std::string pass;
  } cases[] = {
      {"same user, no password",
       {"a1", "Caja", "ana", false, "", std::nullopt},
       true,
       false,
       true,
       true,
       "vieja"},
      {"another user",
       {"a1", "Caja", "Beto", false, "", std::nullopt},
       true,
       true,
       false,
       true,
       "vieja"},
      {"a new password",
       {"a1", "Caja", "Ana", true, "nueva", std::nullopt},
       true,
       true,
       true,
       true,
       "nueva"},
      {"protection failed",
       {"a1", "Caja", "Ana", true, "", std::nullopt},
       true,
       true,
       true,
       true,
       ""},
      {"the same customer file",
       {"a1", "Caja", "Ana", false, "", "/c/clientes.csv"},
       true,
       false,
       true,
       true,
       "vieja"},
      {"another customer file",
       {"a1", "Caja", "Ana", false, "", "/c/otra.csv"},
       true,
       false,
       true,
       false,
       "vieja"},
      {"a new account without password",
       {"", "Nueva", "n", false, "", std::nullopt},
       false,
       false,
       true,
       true,
       "vieja"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    cfg.Accounts = {stored};
    const AccountSaved saved = editAccount(cfg, c.edit);
    EXPECT_EQ(!saved.ID.empty(), c.saved);
    EXPECT_EQ(saved.credentialsChanged, c.changed);
    const Account& a = cfg.Accounts[0];
    EXPECT_EQ(cfg.Accounts.size(), 1u);
    EXPECT_EQ(a.Casfim.empty(), !c.entityKept);
    EXPECT_EQ(a.UltimoCruce.has_value(), c.screeningKept);
    EXPECT_EQ(a.PassEnc, c.pass);
  }
  Config cfg;
  const AccountSaved added = editAccount(cfg, {"", "Nueva", "n", true, "p", std::nullopt});
  ASSERT_EQ(cfg.Accounts.size(), 1u);
  EXPECT_EQ(cfg.Accounts[0].ID, added.ID);
  EXPECT_EQ(added.ID.size(), 12u);
}

}  // namespace
}  // namespace orvelo::store
