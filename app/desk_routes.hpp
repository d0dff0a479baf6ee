// The officer's desk over the local API: the letters, the search, the decisions, the runs
// and the proof of review, all behind the guard of every /api/ route.
#pragma once

#include <httplib.h>

#include <memory>

#include "app/routes.hpp"
#include "desk/desk.hpp"

namespace orvelo::app {

// Registers the /api/bandeja routes on `svr`, acting on the process's desk. `opts` gives the
// opener of letters and folders.
void deskRoutes(httplib::Server& svr, std::shared_ptr<const RouteOptions> opts);

}  // namespace orvelo::app
