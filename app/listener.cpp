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

// One connection as the library's request parser reads and answers it: first what the
// listener read already, then the socket; the whole request must arrive before the
// connection's deadline, each write within the write time.
class Connection : public httplib::Stream {
 public:
  Connection(net::Sock s, Clock::time_point deadline, milliseconds writeTime, std::string read)
      : s_(s), deadline_(deadline), writeTime_(writeTime), read_(std::move(read)) {}

  bool is_readable() const override { return pos_ < read_.size() || waitOne(s_, false, deadline_); }
  bool is_writable() const override { return waitOne(s_, true, Clock::now() + writeTime_); }

  // Waits only while the socket has nothing yet: a failed connection, or one past its
  // deadline even while bytes keep coming, ends the request.
  ssize_t read(char* ptr, size_t size) override {
    if (pos_ < read_.size()) {
      const size_t n = std::min(size, read_.size() - pos_);
      std::copy_n(read_.data() + pos_, n, ptr);
      pos_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (Clock::now() >= deadline_) return -1;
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
  std::string read_;
  size_t pos_ = 0;
};

// A refusal small enough to leave at once; whatever does not fit is dropped, as the client
// is misbehaving anyway.
void refuse(net::Sock s, int status) {
  const std::string_view reason = status == 431   ? "Request Header Fields Too Large"
                                  : status == 413 ? "Payload Too Large"
                                                  : "Bad Request";
  const std::string body = std::string(refusalText(status)) + "\n";
  const std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                          "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                          "X-Content-Type-Options: nosniff\r\nConnection: close\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
  (void)net::sendSome(s, out.data(), out.size());
  net::shutdownSending(s);
}

int refusalStatus(RequestIntake::State st) {
  switch (st) {
    case RequestIntake::State::headTooLarge:
      return 431;
    case RequestIntake::State::bodyTooLarge:
      return 413;
    default:
      return 400;
  }
}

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
    base::MutexLock lock(mu_);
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

std::string_view refusalText(int status) {
  switch (status) {
    case 413:
      return "La petición es demasiado grande.";
    case 414:
      return "La dirección de la petición es demasiado larga.";
    case 431:
      return "Los encabezados de la petición son demasiado grandes.";
    case 400:
      return "La petición no es válida.";
    default:
      return "";
  }
}

bool LocalServer::readFrom(Arriving& c) {
  // A refused client's bytes are read and dropped in larger steps, so that it finishes
  // sending and reads the refusal.
  char buf[16 * 1024];
  for (int step = 0; step < (c.refused ? 16 : 1); ++step) {
    long n = net::recvSome(c.sock, buf, sizeof buf);
    if (n == net::kNotYet) return true;
    if (n <= 0) return false;
    if (c.refused) continue;
    const size_t before = c.intake.held();
    const RequestIntake::State st = c.intake.feed(std::string_view(buf, static_cast<size_t>(n)));
    held_ += c.intake.held() - before;
    if (st == RequestIntake::State::more) return true;
    held_ -= c.intake.held();
    if (st == RequestIntake::State::ready) {
      dispatch({c.sock, c.deadline, c.intake.take()});
      c.sock = net::kNoSocket;
      return false;
    }
    refuse(c.sock, refusalStatus(st));
    c.intake = RequestIntake(0, 0);
    c.refused = true;
  }
  return true;
}

bool LocalServer::serve() {
  if (listener_ == net::kNoSocket) return false;
  std::deque<Arriving> arriving;  // oldest first
  std::vector<net::Waited> w;
  bool outOfFiles = false;
  auto drop = [&](Arriving& c) {
    held_ -= c.intake.held();
    closeConnection(c.sock);
  };
  while (!stopping_) {
    w.clear();
    // Out of descriptors, the listener stays readable: leave it out for a moment instead of
    // spinning on it.
    if (!outOfFiles) w.push_back({listener_});
    for (const auto& c : arriving) w.push_back({c.sock});
    int timeout = arriving.empty() ? -1 : msUntil(arriving.front().deadline);
    if (outOfFiles) timeout = timeout < 0 ? 100 : std::min(timeout, 100);
    if (!net::waitSockets(w, timeout)) continue;

    const size_t first = outOfFiles ? 0 : 1;
    const auto now = Clock::now();
    std::deque<Arriving> still;
    for (size_t i = 0; i < arriving.size(); ++i) {
      Arriving& c = arriving[i];
      const auto& r = w[first + i];
      bool open = !r.broken && now < c.deadline;
      if (open && r.ready) open = readFrom(c);
      if (open) {
        still.push_back(std::move(c));
      } else if (c.sock != net::kNoSocket) {
        drop(c);
      }
    }
    arriving.swap(still);
    // Requests that hold too much together: the oldest give up their place.
    while (held_ > limits_.maxHeld && !arriving.empty()) {
      drop(arriving.front());
      arriving.pop_front();
    }

    const bool listenerReady = !outOfFiles && w[0].ready;
    outOfFiles = false;
    if (!listenerReady || stopping_) continue;
    for (int n = 0; n < 256; ++n) {
      net::Sock s = net::acceptOne(listener_, outOfFiles);
      if (s == net::kNoSocket) {
        // The connection that waited longest gives up its place.
        if (outOfFiles && !arriving.empty()) {
          drop(arriving.front());
          arriving.pop_front();
          outOfFiles = false;
          continue;
        }
        break;
      }
      ++open_;
      if (open_ > limits_.maxConnections) {
        if (arriving.empty()) {
          closeConnection(s);  // every place is taken by a request being answered
          continue;
        }
        drop(arriving.front());
        arriving.pop_front();
      }
      arriving.push_back({s, Clock::now() + limits_.requestTime,
                          RequestIntake(limits_.maxHead, payload_max_length_)});
    }
  }
  for (auto& c : arriving) drop(c);
  return true;
}

void LocalServer::dispatch(Waiting c) {
  {
    base::MutexLock lock(mu_);
    queue_.push_back(std::move(c));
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
    c = std::move(queue_.back());
    queue_.pop_back();
  }
  answer(std::move(c));
}

void LocalServer::work() {
  base::UniqueLock lock(mu_);
  for (;;) {
    ++idleWorkers_;
    while (!stopping_ && queue_.empty()) ready_.wait(lock);
    --idleWorkers_;
    if (queue_.empty()) return;
    Waiting c = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    answer(std::move(c));
    lock.lock();
  }
}

void LocalServer::answer(Waiting c) {
  const net::Sock sock = c.sock;
  Connection conn(sock, c.deadline, limits_.writeTime, std::move(c.request));
  bool closed = false;
  process_request(conn, true, closed, [&](httplib::Request& req) {
    conn.get_remote_ip_and_port(req.remote_addr, req.remote_port);
  });
  closeConnection(sock);
}

}  // namespace orvelo::app
