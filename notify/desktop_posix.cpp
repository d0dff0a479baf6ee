// Linux: the desktop's notification service (org.freedesktop.Notifications) on the session
// bus, spoken to directly with sd-bus. The wait for a click lives on the calling task of
// this process, so it ends with the program: nothing is left behind waiting for a desktop
// that keeps notifications until they are dismissed.
#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "notify/desktop.hpp"

namespace orvelo::notify {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// libsystemd is loaded when a notification is first shown, not at start: with the libraries
// it brings (gcrypt, zstd, lz4, libcap) it would add most of a megabyte to the idle program.
struct SdBus {
  decltype(&::sd_bus_open_user) open_user = nullptr;
  decltype(&::sd_bus_unref) unref = nullptr;
  decltype(&::sd_bus_match_signal) match_signal = nullptr;
  decltype(&::sd_bus_process) process = nullptr;
  decltype(&::sd_bus_wait) wait = nullptr;
  decltype(&::sd_bus_slot_unref) slot_unref = nullptr;
  decltype(&::sd_bus_flush_close_unref) flush_close_unref = nullptr;
  decltype(&::sd_bus_message_new_method_call) message_new_method_call = nullptr;
  decltype(&::sd_bus_message_append) message_append = nullptr;
  decltype(&::sd_bus_message_open_container) message_open_container = nullptr;
  decltype(&::sd_bus_message_close_container) message_close_container = nullptr;
  decltype(&::sd_bus_call) call = nullptr;
  decltype(&::sd_bus_message_read) message_read = nullptr;
  decltype(&::sd_bus_error_free) error_free = nullptr;
  decltype(&::sd_bus_message_unref) message_unref = nullptr;
};

// The library's calls, or nothing when this system has no libsystemd.
const SdBus* sdBus() {
  static const SdBus* loaded = []() -> const SdBus* {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    static SdBus b;
    bool all = true;
    auto get = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      all = all && fn != nullptr;
    };
    get(b.open_user, "sd_bus_open_user");
    get(b.unref, "sd_bus_unref");
    get(b.match_signal, "sd_bus_match_signal");
    get(b.process, "sd_bus_process");
    get(b.wait, "sd_bus_wait");
    get(b.slot_unref, "sd_bus_slot_unref");
    get(b.flush_close_unref, "sd_bus_flush_close_unref");
    get(b.message_new_method_call, "sd_bus_message_new_method_call");
    get(b.message_append, "sd_bus_message_append");
    get(b.message_open_container, "sd_bus_message_open_container");
    get(b.message_close_container, "sd_bus_message_close_container");
    get(b.call, "sd_bus_call");
    get(b.message_read, "sd_bus_message_read");
    get(b.error_free, "sd_bus_error_free");
    get(b.message_unref, "sd_bus_message_unref");
    return all ? &b : nullptr;
  }();
  return loaded;
}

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
  if (sdBus()->message_read(m, "us", &id, &key) >= 0 && id == a->id && key != nullptr &&
      std::string(key) == "default")
    a->clicked = true;
  return 0;
}

int onClosed(sd_bus_message* m, void* data, sd_bus_error*) {
  auto* a = static_cast<Answer*>(data);
  uint32_t id = 0, reason = 0;
  if (sdBus()->message_read(m, "uu", &id, &reason) >= 0 && id == a->id) a->closed = true;
  return 0;
}

// Sends the notification with its "default" action (what a click on its body sends) and
// answers its ID, or 0 when no service took it.
uint32_t notify(const SdBus& b, sd_bus* bus, const std::string& title, const std::string& body) {
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  uint32_t id = 0;
  bool ok = b.message_new_method_call(bus, &call, kService, kPath, kService, "Notify") >= 0 &&
            b.message_append(call, "susss", "Orvelo", uint32_t{0}, "", title.c_str(),
                             body.c_str()) >= 0 &&
            b.message_append(call, "as", 2, "default", "Abrir Orvelo") >= 0 &&
            b.message_open_container(call, 'a', "{sv}") >= 0 &&
            b.message_close_container(call) >= 0 && b.message_append(call, "i", int32_t{-1}) >= 0 &&
            b.call(bus, call, 0, &error, &reply) >= 0 && b.message_read(reply, "u", &id) >= 0;
  b.error_free(&error);
  b.message_unref(reply);
  b.message_unref(call);
  return ok ? id : 0;
}

}  // namespace

void showDesktop(const std::string& title, const std::string& body, const Desktop& hooks) {
  auto log = [&](const char* why) {
    if (hooks.log) hooks.log(std::string("• Aviso de escritorio omitido: ") + why);
  };
  const SdBus* sd = sdBus();
  if (sd == nullptr) return log("este equipo no tiene libsystemd");
  const SdBus& b = *sd;
  sd_bus* bus = nullptr;
  if (b.open_user(&bus) < 0) {
    b.unref(bus);
    return log("no hay una sesión de escritorio");
  }
  Answer answer;
  sd_bus_slot* action = nullptr;
  sd_bus_slot* closed = nullptr;
  // Listening before sending: a service may answer at once.
  const bool listening = b.match_signal(bus, &action, kService, kPath, kService, "ActionInvoked",
                                        onAction, &answer) >= 0 &&
                         b.match_signal(bus, &closed, kService, kPath, kService,
                                        "NotificationClosed", onClosed, &answer) >= 0;
  answer.id = listening ? notify(b, bus, title, body) : 0;
  if (answer.id == 0) {
    log("no hay servicio de notificaciones");
  } else {
    // Until the service says the notification is gone (clicked, dismissed or expired), or
    // the bus itself goes.
    while (!answer.closed) {
      const int r = b.process(bus, nullptr);
      if (r < 0) break;
      if (r == 0 && b.wait(bus, UINT64_MAX) < 0) break;
    }
    if (answer.clicked && hooks.onClick) hooks.onClick();
  }
  b.slot_unref(action);
  b.slot_unref(closed);
  b.flush_close_unref(bus);
}

}  // namespace orvelo::notify
