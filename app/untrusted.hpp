// What the program does when its data folder cannot be trusted: it serves no page of its
// own, only one that says why and how to put the folder right.
#pragma once

#include <string>

namespace orvelo::app {

// Serves the explanation `why` on the shared port (or a free one) to every request from
// this machine's browser, opens it unless `openBrowser` is false, and ends the process
// once the idle watchdog finds nobody asked for a while. Never returns.
[[noreturn]] void serveUntrusted(const std::string& why, bool openBrowser);

// The page itself.
std::string untrustedPage(const std::string& why);

}  // namespace orvelo::app
