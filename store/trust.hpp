// Whether a folder the program keeps secrets in is this user's own (store-private).
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::store {

// Makes `dir` when missing (its parents too) and checks that it, and each of `files` in it
// that exists, is this user's own and no link (on Windows: owned by the user, no reparse
// point); what is this user's but open to other users is closed to them (POSIX). The
// Spanish refusal, saying how to put the folder right, otherwise.
base::Error checkFolder(const std::filesystem::path& dir,
                        std::initializer_list<std::string_view> files);

// The texts both platforms refuse with.
std::string linkRefusal(const std::filesystem::path& path);
std::string ownerRefusal(const std::filesystem::path& path, bool folder);
std::string notFolderRefusal(const std::filesystem::path& path);

}  // namespace orvelo::store
