// The checks a destination folder passes before it is saved, so that a run never finds out
// too late that it cannot write there.
#pragma once

#include <filesystem>
#include <system_error>

#include "base/error.hpp"

namespace orvelo::app {

// Creates the folder (with its parents) when missing and proves that a file can be
// created in it; refuses a folder that is a link to a place the user does not own. The
// error is a Spanish text for the user.
base::Error checkFolder(const std::filesystem::path& folder);

// Platform twins (folder_check_posix.cpp, folder_check_windows.cpp).
// True when `folder` is a symbolic link or other redirection whose target belongs to
// someone other than the user running the program.
bool foreignLink(const std::filesystem::path& folder);
// Creates and removes a small file in `folder`; the system's error when that fails.
std::error_code probeWrite(const std::filesystem::path& folder);

}  // namespace orvelo::app
