/*
 * Parses the text as a whole first, and only if that fails goes through it again with a reader
 * that builds the value event by event and keeps what it had at the fault. That reader remembers
 * the containers still open and the last number placed, which is what the trimming afterwards
 * works from. The second pass runs on text repaired to UTF-8, so a stray byte alone does not end
 * it.
 */
#include "store/config_read.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_read.hpp"
#include "base/text.hpp"

namespace orvelo::store {

namespace {

using nlohmann::json;

// Builds the value from the parser's events and stops at the first fault, keeping track of
// what was still open then.
class PartialReader : public nlohmann::json_sax<json> {
 public:
  json root;

  // Leaves out what the fault may have made wrong.
  void trimAfterFault() {
    // Text ending in 12 may have held 125. This goes before the loop below, which may erase the
    // very container the pointer leads to.
    if (lastNumber_) {
      auto& [container, name] = *lastNumber_;
      if (container->is_array()) {
        container->erase(container->size() - 1);
      } else {
        container->erase(name);
      }
    }
    // Cut inside the second object of {"accounts":[{..},{.. the loop finds the array at depth 1
    // and the object at depth 2, and drops that object. It stops at the outermost such object, as
    // anything deeper goes with it.
    for (size_t d = 1; d < open_.size(); ++d) {
      if (open_[d - 1]->is_array() && open_[d]->is_object()) {
        open_[d - 1]->erase(open_[d - 1]->size() - 1);
        return;
      }
    }
  }

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return number(v); }
  bool number_unsigned(number_unsigned_t v) override { return number(v); }
  bool number_float(number_float_t v, const string_t&) override { return number(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    key_ = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  json* place(json v) {
    lastNumber_.reset();
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    json* top = open_.back();
    if (top->is_array()) {
      top->push_back(std::move(v));
      return &top->back();
    }
    return &((*top)[key_] = std::move(v));
  }
  bool put(json v) {
    place(std::move(v));
    return true;
  }
  bool number(json v) {
    place(std::move(v));
    if (!open_.empty()) lastNumber_.emplace(open_.back(), key_);
    return true;
  }
  bool open(json v) {
    open_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    lastNumber_.reset();
    open_.pop_back();
    return true;
  }

  // The pointers stay good because only the innermost container receives values: an array that
  // grows moves just its closed elements.
  std::vector<json*> open_;  // the containers not closed yet, outermost first
  std::string key_;
  std::optional<std::pair<json*, std::string>> lastNumber_;  // its container and member name
};

}  // namespace

ConfigText readConfigText(std::string_view text) {
  ConfigText out;
  out.root = base::parseJson(text);
  if (!out.root.is_discarded()) {
    out.whole = true;
    return out;
  }
  PartialReader reader;
  const std::string valid = base::toValidUTF8(text);
  if (!json::sax_parse(valid, &reader)) reader.trimAfterFault();
  out.root = std::move(reader.root);
  return out;
}

}  // namespace orvelo::store
