// The local API and the page, as one route table.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "base/platform.hpp"
#include "notify/notify.hpp"
#include "schedule/schedule.hpp"
#include "store/store.hpp"
#include "update/update.hpp"

namespace orvelo::app {

// The marker word that every /api/ request carries in X-App.
inline constexpr const char* kMarker = "orvl";

// What the handlers need from the world outside the store.
struct RouteOptions {
  // The portal address the process settled on at start, handed to each download job.
  std::string portalBase;
  // The update manifest's address (update::updateURL of the environment).
  std::string manifestURL;
  // What /api/update "apply" acts on.
  update::Installation installation = update::processInstallation();
  // Opens a folder in the file manager; tests record it instead.
  std::function<base::Error(const std::filesystem::path&)> openFolder = base::openFolder;
  // Ends the process 300 ms after /api/quit has answered; tests watch it instead.
  std::function<void()> exit = [] { base::exitProcess(); };
  // Where POST /api/programa registers the plan with the system's scheduler.
  schedule::Host scheduleHost;
  // What «Enviar correo de prueba» hands to the mail client (tests add their certificate).
  notify::MailOptions mail{{}, store::decryptPass};
};

// Registers every route of the local API, the images and the page on `svr`. The store must
// outlive the server and any download job it starts.
void routes(httplib::Server& svr, store::Store& st, RouteOptions opts = {});

}  // namespace orvelo::app
