// How every route of the local API reads its request and gives its answer.
#pragma once

#include <httplib.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace orvelo::app {

// Compact JSON followed by a line feed, the form every API answer takes.
void jsonOut(httplib::Response& res, const base::JsonWriter& w);
// {"ok":true}
void okOut(httplib::Response& res);
// The plain-text refusal the page shows as it is.
void httpError(httplib::Response& res, int code, std::string_view msg);

// A request's JSON body, its members read leniently: a missing member or one of another type
// reads as empty, false or none.
struct Body {
  nlohmann::json doc;
  explicit Body(const httplib::Request& req);

  std::string text(std::string_view name) const;
  bool flag(std::string_view name) const;
  // A list of texts; elements of another type count as empty texts.
  std::vector<std::string> texts(std::string_view name) const;
  // A whole number, or `fallback` when the member is missing; nothing when it is there but
  // no whole number.
  std::optional<int64_t> number(std::string_view name, std::optional<int64_t> fallback) const;
};

}  // namespace orvelo::app
