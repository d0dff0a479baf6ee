/*
 * Words errno values in Spanish, falling back to the number and the system's own message.
 */
#include <cerrno>

#include "base/system_text.hpp"

namespace orvelo::base {

std::string systemErrorText(const std::error_code& ec) {
  // On POSIX both categories carry errno values.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    // std::errc has no member for an exceeded quota, so errnoText cannot name it.
    if (ec.value() == EDQUOT) return "se agotó la cuota de disco";
    std::string text = errnoText(ec.value());
    if (!text.empty()) return text;
  }
  return "error del sistema " + std::to_string(ec.value()) + " (" + ec.message() + ")";
}

}  // namespace orvelo::base
