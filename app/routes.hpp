// The local API and the page, as one route table.
#pragma once

#include <httplib.h>

#include "store/store.hpp"

namespace orvelo::app {

// The marker word that every /api/ request carries in X-App.
inline constexpr const char* kMarker = "orvl";

// Registers every route of the local API, the images and the page on `svr`.
void routes(httplib::Server& svr, store::Store& st);

}  // namespace orvelo::app
