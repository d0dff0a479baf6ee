// Paths and the UTF-8 texts the program keeps them as (settings, download rows, logs).
// Building a path from a narrow string would read it in the Windows ANSI code page, so
// every crossing goes through these two.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace orvelo::base {

inline std::filesystem::path pathFromText(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string pathText(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace orvelo::base
