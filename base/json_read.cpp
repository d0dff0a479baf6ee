/*
 * Parses repaired text without exceptions and finds members by exact, then case-folded name.
 */
#include "base/json_read.hpp"

#include "base/text.hpp"

namespace orvelo::base {

nlohmann::json parseJson(std::string_view text) {
  return nlohmann::json::parse(toValidUTF8(text), nullptr, false);
}

const nlohmann::json* member(const nlohmann::json& obj, std::string_view name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(name));
  if (it != obj.end()) return &*it;
  // nlohmann::json keeps objects sorted by key, so among several folded matches the lowest key
  // wins, not the first written.
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (equalFold(i.key(), name)) return &i.value();
  }
  return nullptr;
}

}  // namespace orvelo::base
