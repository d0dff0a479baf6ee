// The local server's own connection handling around the library's request parsing and
// routing: one thread waits for every open connection without polling in a loop, a
// connection is handed to a small pool of workers only once its request has begun to
// arrive, and both the number of open connections and the time to send a request are
// bounded, so that silent or slow clients cost neither threads nor CPU and cannot lock the
// page out.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/socket_ops.hpp"

namespace orvelo::app {

struct ListenerLimits {
  // Connections open at once; when full, the one silent for longest makes room.
  size_t maxConnections = 2048;
  // Time from connecting to the end of the request.
  std::chrono::milliseconds requestTime{10000};
  // Time for each part of an answer to leave.
  std::chrono::milliseconds writeTime{10000};
  // Workers answering requests at once (they start as needed).
  size_t workers = 16;
};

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
  };
  void dispatch(net::Sock sock, std::chrono::steady_clock::time_point deadline);
  void answer(net::Sock sock, std::chrono::steady_clock::time_point deadline);
  void work();
  void closeConnection(net::Sock sock);

  ListenerLimits limits_;
  net::Sock listener_ = net::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<size_t> open_{0};

  std::mutex mu_;  // guards the fields below
  std::condition_variable ready_;
  std::deque<Waiting> queue_;
  std::vector<std::thread> threads_;
  size_t idleWorkers_ = 0;
};

}  // namespace orvelo::app
