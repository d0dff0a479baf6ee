// The process around the route table: taking the local port or handing over to the
// instance that holds it, the request guard, the idle watchdog and serving.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>

#include "app/routes.hpp"
#include "base/clock.hpp"
#include "store/store.hpp"

namespace orvelo::app {

inline constexpr int kPort = 47322;
inline constexpr const char* kRootURL = "http://127.0.0.1:47322/";

// True when a request may reach the routes: its Host is one of the two loopback names
// with our port (byte for byte), and an /api/ path carries the marker.
bool guardAllows(std::string_view host, std::string_view path, std::string_view marker);

// The server set up as the program serves: one task per connection (so idle keep-alive
// connections never make a request wait), no time-outs, the guard, then the routes.
void setupServer(httplib::Server& svr, store::Store& st, RouteOptions opts);

// Binds 127.0.0.1:port so that the bind fails while another socket holds the port.
bool bindLocal(httplib::Server& svr, int port);

// The version of the instance holding the port, or empty for no valid answer.
std::string otherVersion(int port = kPort);
// Asks the instance holding the port to end.
void quitOther(int port = kPort);

// The watchdog's rule: no job runs and more than 120 s passed since the last poll.
bool isIdle(bool running, base::TimePoint lastPoll, base::TimePoint now);

// The whole program: returns only when serving stopped.
int run(int argc, char** argv);

}  // namespace orvelo::app
