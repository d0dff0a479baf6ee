// Files the user keeps are replaced whole or not at all.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::base {

// Writes `data` to a new file beside `path` with the given permissions (where the file
// system has them), flushes it to disk and renames it over `path`. On failure `path` is
// untouched and the temporary file is removed.
Error writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                      std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::owner_write);

// The whole file.
Result<std::string> readFile(const std::filesystem::path& path);

// Test seam: called after the temporary file is complete and before the rename; a false
// return abandons the replacement as a crash at that moment would.
void setBeforeRenameHook(std::function<bool(const std::filesystem::path& temp)> hook);

}  // namespace orvelo::base
