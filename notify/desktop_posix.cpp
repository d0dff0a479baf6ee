// Linux: the desktop's notification service (org.freedesktop.Notifications) on the session
// bus, spoken to directly with sd-bus. The wait for a click lives on the calling task of
// this process, so it ends with the program: nothing is left behind waiting for a desktop
// that keeps notifications until they are dismissed.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

#include "notify/desktop.hpp"

namespace orvelo::notify {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// What the service said of our notification so far.
struct Answer {
  uint32_t id = 0;
  bool clicked = false;
  bool closed = false;
};

int onAction(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* a = static_cast<Answer*>(data);
  uint32_t id = 0;
  const char* key = nullptr;
  if (sd_bus_message_read(m, "us", &id, &key) >= 0 && id == a->id && key != nullptr &&
      std::string(key) == "default")
    a->clicked = true;
  return 0;
}

int onClosed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* a = static_cast<Answer*>(data);
  uint32_t id = 0, reason = 0;
  if (sd_bus_message_read(m, "uu", &id, &reason) >= 0 && id == a->id) a->closed = true;
  return 0;
}

// Sends the notification with its "default" action (what a click on its body sends) and
// answers its ID, or 0 when no service took it.
uint32_t notify(sd_bus* bus, const std::string& title, const std::string& body) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  uint32_t id = 0;
  bool ok = sd_bus_message_new_method_call(bus, &call, kService, kPath, kService, "Notify") >= 0 &&
            sd_bus_message_append(call, "susss", "Orvelo", uint32_t{0}, "", title.c_str(),
                                  body.c_str()) >= 0 &&
            sd_bus_message_append(call, "as", 2, "default", "Abrir Orvelo") >= 0 &&
            sd_bus_message_open_container(call, 'a', "{sv}") >= 0 &&
            sd_bus_message_close_container(call) >= 0 &&
            sd_bus_message_append(call, "i", int32_t{-1}) >= 0 &&
            sd_bus_call(bus, call, 0, &error, &reply) >= 0 &&
            sd_bus_message_read(reply, "u", &id) >= 0;
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  return ok ? id : 0;
}

}  // namespace

void showDesktop(const std::string& title, const std::string& body, const Desktop& hooks) {
  auto log = [&](const char* why) {
    if (hooks.log) hooks.log(std::string("• Aviso de escritorio omitido: ") + why);
  };
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) {
    sd_bus_unref(bus);
    return log("no hay una sesión de escritorio");
  }
  Answer answer;
  sd_bus_slot* action = nullptr;
  sd_bus_slot* closed = nullptr;
  // Listening before sending: a service may answer at once.
  const bool listening = sd_bus_match_signal(bus, &action, kService, kPath, kService,
                                             "ActionInvoked", onAction, &answer) >= 0 &&
                         sd_bus_match_signal(bus, &closed, kService, kPath, kService,
                                             "NotificationClosed", onClosed, &answer) >= 0;
  answer.id = listening ? notify(bus, title, body) : 0;
  if (answer.id == 0) {
    log("no hay servicio de notificaciones");
  } else {
    // Until the service says the notification is gone (clicked, dismissed or expired), or
    // the bus itself goes.
    while (!answer.closed) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) break;
    }
    if (answer.clicked && hooks.onClick) hooks.onClick();
  }
  sd_bus_slot_unref(action);
  sd_bus_slot_unref(closed);
  sd_bus_flush_close_unref(bus);
}

}  // namespace orvelo::notify
