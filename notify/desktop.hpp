// The desktop notification, one twin per platform (desktop_posix.cpp, desktop_windows.cpp).
// Part of notify.hpp, kept apart so that the platform files depend on no library header.
#pragma once

#include <functional>
#include <string>

namespace orvelo::notify {

struct Desktop {
  std::function<void()> onClick;         // opens the page
  std::function<void(std::string)> log;  // a job log line, for a skipped notification
};

// Shows the notification and returns when it is gone (clicked, closed or expired), so run
// it on a task of its own. Where the system has no notification service it logs a line
// and returns.
void showDesktop(const std::string& title, const std::string& body, const Desktop& hooks);

}  // namespace orvelo::notify
