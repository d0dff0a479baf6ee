// Platform twins behind writeFileAtomic.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::base {

// A new, flushed file in the folder of `path` holding `data`.
Result<std::filesystem::path> writeTempBeside(const std::filesystem::path& path,
                                              std::string_view data, std::filesystem::perms perms);
// Renames `from` over `to`, replacing it in one step.
Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvelo::base
