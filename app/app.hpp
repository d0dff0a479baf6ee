// The process around the route table: taking the local port or handing over to this
// user's instance that holds it, the request guard, the idle watchdog and serving.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "app/listener.hpp"
#include "app/routes.hpp"
#include "base/clock.hpp"
#include "store/store.hpp"

namespace orvelo::app {

// The port every user's instance tries first; one held by another user's instance sends
// this user's to a port of its own, recorded in the data folder.
inline constexpr int kPort = 47322;

// What the guard lets through on one instance: its port and its user's secret.
struct Guard {
  int port = kPort;
  std::string secret;
};

// The key the page and the hand-over send in X-App-Key: derived from the secret and the
// port, so a key seen by whatever answers on another port is of no use on this one.
std::string apiKey(const Guard& g);

// True when a request may reach the routes: its Host is one of the two loopback names with
// the instance's port (byte for byte), and an /api/ path carries the marker and the key.
bool guardAllows(const Guard& g, std::string_view host, std::string_view path,
                 std::string_view marker, std::string_view key);

// The server set up as the program serves: the guard (which also answers the hand-over's
// challenge), request size limits, then the routes.
void setupServer(httplib::Server& svr, store::Store& st, const Guard& g, RouteOptions opts);

// What an instance answers in X-App-Proof to a starting instance's X-App-Challenge.
std::string handOverProof(const Guard& g, std::string_view challenge);

// What answers on a port, as a starting instance sees it.
struct Holder {
  bool ours = false;    // it proved that it holds this user's secret
  std::string version;  // its version when it is ours and answered; empty otherwise
};
// Asks whatever holds 127.0.0.1:port to prove it knows `secret`, without revealing it.
Holder probeHolder(int port, const std::string& secret);
// Asks this user's instance on the port to end.
void quitOther(const Guard& holder);

// The data folder's small page that takes the browser to the instance with its key (so
// the key never appears on a command line); returns the address to open, empty on failure.
std::string writeLauncher(const std::filesystem::path& dataDir, const Guard& g);

// The port recorded in the data folder, or 0.
int recordedPort(const std::filesystem::path& dataDir);
void recordPort(const std::filesystem::path& dataDir, int port);

// The watchdog's rule: no job runs and more than 120 s passed since the last poll.
bool isIdle(bool running, base::TimePoint lastPoll, base::TimePoint now);

// The idle watchdog: every 15 s, ends the process when isIdle. Never returns.
[[noreturn]] void watchIdle();

// The whole program: returns only when serving stopped.
int run(int argc, char** argv);

}  // namespace orvelo::app
