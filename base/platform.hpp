// Operating-system services, one implementation per platform (platform_posix.cpp,
// platform_windows.cpp). The hand-offs to other programs never wait for them and ignore
// their failures: the user can always open the page or the folder by hand.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"

namespace orvelo::base {

// Opens the default browser on `url`.
void openURL(const std::string& url);
// Opens the file manager on `folder`; the error says, in Spanish, why none could be started
// (what the file manager does afterwards is not waited for).
Error openFolder(const std::filesystem::path& folder);

// The per-user roaming settings folder (APPDATA; on POSIX APPDATA when set, else
// XDG_CONFIG_HOME, else ~/.config); empty when it cannot be determined.
std::filesystem::path userConfigDir();
// The user's home folder; empty when unknown.
std::filesystem::path homeDir();
// The running executable; empty when the system cannot say.
std::filesystem::path executablePath();
// The same, or the operating system's reason why the path cannot be found.
Result<std::filesystem::path> findExecutable();

// Ends the process at once with exit code 0: no clean-up, no flushing.
[[noreturn]] void exitProcess();

}  // namespace orvelo::base
