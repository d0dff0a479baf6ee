// The operating system's per-user data protection: bytes protected here can be read back
// only by the same user (on the same machine).
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::store {

base::Result<std::string> protect(std::string_view plain);
base::Result<std::string> unprotect(std::string_view sealed);

}  // namespace orvelo::store
