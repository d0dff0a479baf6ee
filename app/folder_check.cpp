/*
 * Runs the link, type, creation and write checks in turn and stops at the first that fails; an
 * empty error means the folder passed.
 */
#include "app/folder_check.hpp"

#include "base/system_text.hpp"

namespace orvelo::app {

namespace fs = std::filesystem;

namespace {

base::Error refuse(const std::string& why) {
  return base::Error("No se puede usar esa carpeta: " + why + ".");
}

}  // namespace

base::Error checkFolder(const fs::path& folder) {
  // Comes first, so that nothing is created or written through a link that is refused.
  if (foreignLink(folder)) return refuse("es un enlace a una carpeta que no es tuya");
  std::error_code ec;
  const auto st = fs::status(folder, ec);
  if (fs::exists(st) && !fs::is_directory(st)) return refuse("ya existe un archivo con ese nombre");
  if (!fs::exists(st)) {
    fs::create_directories(folder, ec);
    if (ec) return refuse("no se pudo crear (" + base::systemErrorText(ec) + ")");
  }
  if (std::error_code w = probeWrite(folder)) {
    return refuse("no se puede escribir en ella (" + base::systemErrorText(w) + ")");
  }
  return {};
}

}  // namespace orvelo::app
