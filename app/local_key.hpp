// The per-user key of the local server: it keeps other users of the same machine out of
// this user's page and tells a starting instance whether the one holding the port is its
// own. It lives in the user's data folder, readable by that user only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::app {

// The key stored in `dataDir` (64 lower-case hexadecimal digits), created there with
// owner-only permissions when missing or malformed.
base::Result<std::string> loadOrCreateSecret(const std::filesystem::path& dataDir);

// What an instance holding the key answers to `challenge` while serving on `port`: binding
// the port means an answer relayed from an instance on another port does not pass.
std::string secretProof(std::string_view secret, int port, std::string_view challenge);

}  // namespace orvelo::app
