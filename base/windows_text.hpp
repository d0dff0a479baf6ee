// Text for the Windows API: UTF-16 conversions and command lines as CreateProcessW takes
// them. Implemented only for Windows (windows_text_windows.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelo::base {

// UTF-8 to UTF-16.
std::wstring widen(std::string_view utf8);

// One command line from its words, each quoted so that CommandLineToArgvW gives it back
// unchanged.
std::wstring commandLine(const std::vector<std::wstring>& words);

}  // namespace orvelo::base
