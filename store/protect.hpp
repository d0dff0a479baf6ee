// The operating system's per-user data protection: bytes protected here can be read back
// only by the same user (on the same machine).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::store {

base::Result<std::string> protect(std::string_view plain);
base::Result<std::string> unprotect(std::string_view sealed);

// The folder holding the key protect() seals with where the system offers no protection of
// its own, and the key's file name in it; an empty folder where the system keeps it.
std::filesystem::path protectionFolder();
inline constexpr std::string_view kProtectionKeyFile = "clave";

}  // namespace orvelo::store
