#include <cerrno>
#include <cstring>
#include <string>

#include "base/system_text.hpp"

namespace orvelo::base {

namespace {

// What glibc and the kernel name beyond std::errc.
std::string posixText(int value) {
  switch (value) {
    case EDQUOT:
      return "se agotó la cuota de disco";
    case ESTALE:
      return "la carpeta compartida ya no está disponible";
    case EREMOTEIO:
      return "error de lectura o escritura en el disco remoto";
    case ENOMEDIUM:
      return "no hay ningún disco en la unidad";
    default:
      return "";
  }
}

}  // namespace

std::string systemErrorText(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    std::string text = errnoText(ec.value());
    if (text.empty()) text = posixText(ec.value());
    if (!text.empty()) return text;
    // The system's own text is English here: its symbolic name is what a technician looks up.
    if (const char* name = strerrorname_np(ec.value()))
      return "error del sistema " + std::to_string(ec.value()) + " (" + name + ")";
  }
  return "error del sistema " + std::to_string(ec.value());
}

}  // namespace orvelo::base
