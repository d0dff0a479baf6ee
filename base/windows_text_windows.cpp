/*
 * Converts UTF-8 to UTF-16 and joins words into one command line, quoting only those that need it.
 */
#include <windows.h>

#include "base/windows_text.hpp"

namespace orvelo::base {

namespace {
// Backslashes are literal except before a quote, where they escape each other.
std::wstring quoteArg(const std::wstring& arg) {
  // An empty word still needs quotes, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote becomes three: two for itself, one escaping the quote.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  // Doubled so that a trailing backslash does not escape the closing quote.
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}
}  // namespace

std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  // This first call only measures the length.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::wstring commandLine(const std::vector<std::wstring>& words) {
  std::wstring cmd;
  for (const std::wstring& w : words) {
    if (!cmd.empty()) cmd += L' ';
    cmd += quoteArg(w);
  }
  return cmd;
}

}  // namespace orvelo::base
