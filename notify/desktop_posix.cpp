// Linux: the desktop's notification service over D-Bus, through notify-send. Its "default"
// action is what a click on the notification's body sends.
#include "base/text.hpp"
#include "notify/desktop.hpp"
#include "schedule/system.hpp"

namespace orvelo::notify {

void showDesktop(const std::string& title, const std::string& body, const Desktop& hooks) {
  auto r = schedule::runCommand(
      "notify-send", {"--app-name=Orvelo", "--action=default=Abrir Orvelo", "--", title, body});
  auto log = [&](const std::string& why) {
    if (hooks.log) hooks.log("• Aviso de escritorio omitido: " + why);
  };
  if (r.err) return log("este equipo no tiene notify-send");
  std::string_view out = base::trimSpace(r.value.output);
  if (r.value.exitCode != 0) {
    std::string detail(out.substr(0, out.find('\n')));
    return log("no hay servicio de notificaciones" + (detail.empty() ? "" : " (" + detail + ")"));
  }
  if (out == "default" && hooks.onClick) hooks.onClick();
}

}  // namespace orvelo::notify
