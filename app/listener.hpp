// The local server's own connection handling around the library's request parsing and
// routing: one thread waits for every open connection without polling in a loop and reads
// each request's head (and a chunked body) itself, a connection is handed to a small pool
// of workers only once its head has arrived whole, and the number of open connections, the
// size of a head, the bytes all waiting requests hold and the time to send a request are
// bounded, so that silent, slow or endless clients cost neither threads, memory nor CPU
// and cannot lock the page out.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/request_intake.hpp"
#include "app/socket_ops.hpp"
#include "base/thread_safety.hpp"

namespace orvelo::app {

struct ListenerLimits {
  // Connections open at once; when full, the one silent for longest makes room.
  size_t maxConnections = 2048;
  // Time from connecting to the end of the request, however its bytes trickle in.
  std::chrono::milliseconds requestTime{10000};
  // The request line and headers (a browser sends one or two kilobytes).
  size_t maxHead = 16 * 1024;
  // What all requests still arriving may hold together; past it the oldest one goes.
  size_t maxHeld = 8 * 1024 * 1024;
  // Time for each part of an answer to leave.
  std::chrono::milliseconds writeTime{10000};
  // Workers answering requests at once (they start as needed).
  size_t workers = 16;
};

// The plain-text body of the refusals the listener and the library send without one.
std::string_view refusalText(int status);

// A chunked body is bounded by the library's payload limit (set_payload_max_length), like a
// sized one.
class LocalServer : public httplib::Server {
 public:
  explicit LocalServer(ListenerLimits limits = {});
  ~LocalServer() override;
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Listens on 127.0.0.1:port (0 = a free port) so that no other socket can share it;
  // false when the port is taken.
  bool bindLoopback(int port);
  int port() const { return port_; }

  // Answers connections until stopServing(); false when nothing was bound.
  bool serve();
  void stopServing();

  // Connections open now (for the benchmark and the tests).
  size_t openConnections() const { return open_.load(); }

 private:
  struct Waiting {
    net::Sock sock;
    std::chrono::steady_clock::time_point deadline;
    std::string request;  // what the listener read: the head, perhaps some of the body
  };
  // A connection whose request is still arriving, or that was refused and is being drained
  // so that the client reads the refusal rather than a reset.
  struct Arriving {
    net::Sock sock;
    std::chrono::steady_clock::time_point deadline;
    RequestIntake intake;
    bool refused = false;
  };
  // Reads what `c` has; false when the connection is over.
  bool readFrom(Arriving& c);
  void dispatch(Waiting w);
  void answer(Waiting w);
  void work();
  void closeConnection(net::Sock sock);

  ListenerLimits limits_;
  net::Sock listener_ = net::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> open_{0};
  size_t held_ = 0;  // bytes the arriving requests hold; the waiting thread's alone

  base::Mutex mu_;
  base::CondVar ready_;
  std::deque<Waiting> queue_ GUARDED_BY(mu_);
  std::vector<std::thread> threads_ GUARDED_BY(mu_);
  size_t idleWorkers_ GUARDED_BY(mu_) = 0;
};

}  // namespace orvelo::app
