/*
 * Copies three variables into one struct; an unset variable reads the same as one set to empty.
 */
#include "base/env.hpp"

#include <cstdlib>

namespace orvelo::base {

namespace {
std::string get(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}
}  // namespace

Environment readEnvironment() {
  Environment e;
  e.cnbvBase = get("CNBV_BASE");
  e.updateURL = get("CNBV_UPDATE_URL");
  e.noBrowser = !get("CNBV_NOBROWSER").empty();
  return e;
}

}  // namespace orvelo::base
