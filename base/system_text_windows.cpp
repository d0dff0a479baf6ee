/*
 * Words errno values through errnoText and Windows codes through FormatMessageW, reshaping the
 * latter to the program's style. An error left without text is shown as its bare number.
 */
#include <windows.h>

#include <string>

#include "base/system_text.hpp"

namespace orvelo::base {

std::string systemErrorText(const std::error_code& ec) {
  // The C runtime and std::filesystem report errno values.
  if (ec.category() == std::generic_category()) {
    std::string text = errnoText(ec.value());
    if (!text.empty()) return text;
  }
  if (ec.category() == std::system_category()) {
    wchar_t* buf = nullptr;
    // Language 0: the user's own, as Explorer would show it.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(ec.value()), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    if (n > 0 && buf != nullptr) {
      std::wstring w(buf, n);
      // The system allocated this buffer; w already holds a copy, so it can be released here.
      LocalFree(buf);
      // System messages usually end in a period and a line break: "Access is denied.\r\n" becomes
      // "access is denied".
      while (!w.empty() &&
             (w.back() == L'\r' || w.back() == L'\n' || w.back() == L'.' || w.back() == L' ')) {
        w.pop_back();
      }
      if (!w.empty()) w[0] = static_cast<wchar_t>(towlower(w[0]));
      // This first call only measures the UTF-8 length; the second one fills the string.
      int len = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                    nullptr, nullptr);
      std::string out(static_cast<size_t>(len), '\0');
      WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), len,
                          nullptr, nullptr);
      if (!out.empty()) return out;
    }
  }
  return "error del sistema " + std::to_string(ec.value());
}

}  // namespace orvelo::base
