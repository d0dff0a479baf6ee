#include "app/listener.hpp"

#include <algorithm>
#include <system_error>

#include "app/socket_ops.hpp"

namespace orvelo::app {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int msUntil(Clock::time_point t) {
  auto d = std::chrono::duration_cast<milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(d, 0, 60'000));
}

// Waits for one socket until `deadline`; true when it is ready.
bool waitOne(net::Sock s, bool write, Clock::time_point deadline) {
  std::vector<net::Waited> w{{s, write}};
  while (net::waitSockets(w, msUntil(deadline))) {
    if (w[0].ready) return true;
    if (w[0].broken || Clock::now() >= deadline) return false;
  }
  return false;
}

// One connection as the library's request parser reads and answers it: the whole request
// must arrive before the connection's deadline, each write within the write time.
class Connection : public httplib::Stream {
 public:
  Connection(net::Sock s, Clock::time_point deadline, milliseconds writeTime)
      : s_(s), deadline_(deadline), writeTime_(writeTime) {}

  bool is_readable() const override { return waitOne(s_, false, deadline_); }
  bool is_writable() const override { return waitOne(s_, true, Clock::now() + writeTime_); }

  // Waits only while the socket has nothing yet: a failed connection ends the request.
  ssize_t read(char* ptr, size_t size) override {
    for (;;) {
      long n = net::recvSome(s_, ptr, size);
      if (n != net::kNotYet) return n;
      if (!is_readable()) return -1;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      long n = net::sendSome(s_, ptr, size);
      if (n != net::kNotYet) return n;
      if (!is_writable()) return -1;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    net::peerOf(s_, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    net::localOf(s_, ip, port);
  }
  socket_t socket() const override { return static_cast<socket_t>(s_); }

 private:
  net::Sock s_;
  Clock::time_point deadline_;
  milliseconds writeTime_;
};

}  // namespace

LocalServer::LocalServer(ListenerLimits limits) : limits_(limits) {
  // Keep room for the files a download job and the OCR keep open.
  size_t budget = net::openFileBudget();
  size_t room = budget > 256 ? budget - 256 : budget / 2;
  limits_.maxConnections = std::max<size_t>(1, std::min(limits_.maxConnections, room));
}

LocalServer::~LocalServer() {
  stopServing();
  {
    std::lock_guard lock(mu_);
    ready_.notify_all();
  }
  for (auto& t : threads_) t.join();
  for (auto& w : queue_) net::closeSocket(w.sock);
  if (listener_ != net::kNoSocket) net::closeSocket(listener_);
}

bool LocalServer::bindLoopback(int port) {
  int bound = 0;
  net::Sock s = net::listenLoopback(port, bound);
  if (s == net::kNoSocket) return false;
  if (listener_ != net::kNoSocket) net::closeSocket(listener_);
  listener_ = s;
  port_ = bound;
  return true;
}

void LocalServer::stopServing() {
  if (stopping_.exchange(true) || listener_ == net::kNoSocket) return;
  net::pokeLoopback(port_);  // wakes the waiting thread
}

void LocalServer::closeConnection(net::Sock sock) {
  net::closeSocket(sock);
  --open_;
}

bool LocalServer::serve() {
  if (listener_ == net::kNoSocket) return false;
  std::deque<Waiting> silent;  // oldest first
  std::vector<net::Waited> w;
  bool outOfFiles = false;
  while (!stopping_) {
    w.clear();
    // Out of descriptors, the listener stays readable: leave it out for a moment instead of
    // spinning on it.
    if (!outOfFiles) w.push_back({listener_});
    for (const auto& c : silent) w.push_back({c.sock});
    int timeout = silent.empty() ? -1 : msUntil(silent.front().deadline);
    if (outOfFiles) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
    if (!net::waitSockets(w, timeout)) continue;

    const size_t first = outOfFiles ? 0 : 1;
    const auto now = Clock::now();
    std::deque<Waiting> still;
    for (size_t i = 0; i < silent.size(); ++i) {
      const auto& r = w[first + i];
      if (r.ready) {
        dispatch(silent[i].sock, silent[i].deadline);
      } else if (r.broken || now >= silent[i].deadline) {
        closeConnection(silent[i].sock);
      } else {
        still.push_back(silent[i]);
      }
    }
    silent.swap(still);

    const bool listenerReady = !outOfFiles && w[0].ready;
    outOfFiles = false;
    if (!listenerReady || stopping_) continue;
    for (int n = 0; n < 256; ++n) {
      net::Sock s = net::acceptOne(listener_, outOfFiles);
      if (s == net::kNoSocket) {
        // The connection that waited longest without a word gives up its place.
        if (outOfFiles && !silent.empty()) {
          closeConnection(silent.front().sock);
          silent.pop_front();
          outOfFiles = false;
          continue;
        }
        break;
      }
      ++open_;
      if (open_ > limits_.maxConnections) {
        if (silent.empty()) {
          closeConnection(s);  // every place is taken by a request being answered
          continue;
        }
        closeConnection(silent.front().sock);
        silent.pop_front();
      }
      silent.push_back({s, Clock::now() + limits_.requestTime});
    }
  }
  for (const auto& c : silent) closeConnection(c.sock);
  return true;
}

void LocalServer::dispatch(net::Sock sock, Clock::time_point deadline) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back({sock, deadline});
    if (idleWorkers_ == 0 && threads_.size() < limits_.workers) {
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        // No thread to be had: the workers there are take it, or, with none at all, the
        // waiting thread answers it itself below.
      }
    }
    if (!threads_.empty()) {
      ready_.notify_one();
      return;
    }
    queue_.pop_back();
  }
  answer(sock, deadline);
}

void LocalServer::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idleWorkers_;
    ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idleWorkers_;
    if (queue_.empty()) return;
    Waiting c = queue_.front();
    queue_.pop_front();
    lock.unlock();
    answer(c.sock, c.deadline);
    lock.lock();
  }
}

void LocalServer::answer(net::Sock sock, Clock::time_point deadline) {
  Connection conn(sock, deadline, limits_.writeTime);
  bool closed = false;
  process_request(conn, true, closed, [&](httplib::Request& req) {
    conn.get_remote_ip_and_port(req.remote_addr, req.remote_port);
  });
  closeConnection(sock);
}

}  // namespace orvelo::app
