// The environment variables the program honours, read once at start and handed to the
// components that need them.
#pragma once

#include <string>

namespace orvelo::base {

struct Environment {
  std::string cnbvBase;    // CNBV_BASE: the portal's address, empty for the built-in one
  std::string updateURL;   // CNBV_UPDATE_URL: the manifest's address, empty for the built-in one
  bool noBrowser = false;  // CNBV_NOBROWSER: any non-empty value
};

Environment readEnvironment();

}  // namespace orvelo::base
