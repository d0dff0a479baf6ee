// Linux: the desktop's notification service over D-Bus, through notify-send. Its "default"
// action is what a click on the notification's body sends.
#include "base/text.hpp"
#include "notify/desktop.hpp"
#include "schedule/system.hpp"

namespace orvelo::notify {

void showDesktop(const std::string& title, const std::string& body, const Desktop& hooks) {
  auto r = schedule::runCommand(
      "notify-send", {"--app-name=Orvelo", "--action=default=Abrir Orvelo", "--", title, body});
  // notify-send's own answer (English, GLib's wording) is no text for the officer's log:
  // the line says in Spanish why nothing was shown, and only that.
  auto log = [&](const char* why) {
    if (hooks.log) hooks.log(std::string("• Aviso de escritorio omitido: ") + why);
  };
  if (r.err) return log("este equipo no tiene notify-send");
  if (r.value.exitCode != 0) return log("no hay servicio de notificaciones");
  // The action comes on its own last line; a library warning may stand before it.
  std::string_view out = base::trimSpace(r.value.output);
  size_t cut = out.rfind('\n');
  if (out.substr(cut == std::string_view::npos ? 0 : cut + 1) == "default" && hooks.onClick)
    hooks.onClick();
}

}  // namespace orvelo::notify
