// Reading JSON the lenient way the program's peers expect: member names matched without
// regard to letter case, invalid UTF-8 inside strings read as U+FFFD.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace orvelo::base {

// The parsed value, or a discarded value (is_discarded()) when `text` is not one
// well-formed JSON value.
nlohmann::json parseJson(std::string_view text);

// The member named `name` of an object: the exact name first, else the first member whose
// name matches it ignoring case; nullptr when absent or when `obj` is not an object.
const nlohmann::json* member(const nlohmann::json& obj, std::string_view name);

}  // namespace orvelo::base
