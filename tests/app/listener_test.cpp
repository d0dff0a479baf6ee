// The listener over real sockets: silent connections give up their place, and the page
// is answered however many of them there are.
#include "app/listener.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/net/net.hpp"

namespace orvelo::app {
namespace {

using namespace std::chrono_literals;

using testing::net::closeSocket;
using testing::net::Socket;

Socket connectTo(int port) {
  Socket s = testing::net::connectLoopback(port);
  EXPECT_NE(s, testing::net::kNoSocket);
  return s;
}

// True when the server has closed the connection (after any answer, the read sees its end);
// the wait is the socket's, bounded so a failing test ends.
bool closedByServer(Socket s) {
  testing::net::limitReceive(s, 10s);
  char buf[512];
  for (;;) {
    ptrdiff_t n = testing::net::receive(s, buf, sizeof buf);
    if (n <= 0) return n == 0;
  }
}

class Served {
 public:
  explicit Served(ListenerLimits limits) : svr(limits) {
    svr.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("{\"version\":\"16\"}\n", "application/json");
    });
    EXPECT_TRUE(svr.bindLoopback(0));
    thread_ = std::thread([this] { svr.serve(); });
  }
  ~Served() {
    svr.stopServing();
    thread_.join();
  }
  bool answers() {
    httplib::Client c("127.0.0.1", svr.port());
    c.set_read_timeout(10, 0);
    auto r = c.Get("/api/version");
    return r && r->status == 200 && r->body == "{\"version\":\"16\"}\n";
  }
  LocalServer svr;

 private:
  std::thread thread_;
};

TEST(Listener, ASilentConnectionIsClosedAtItsDeadline) {
  ListenerLimits limits;
  limits.requestTime = 50ms;
  Served s(limits);
  Socket fd = connectTo(s.svr.port());
  EXPECT_TRUE(closedByServer(fd));
  closeSocket(fd);
  EXPECT_TRUE(s.answers());
}

TEST(Listener, WhenFullTheLongestSilentMakesRoom) {
  ListenerLimits limits;
  limits.maxConnections = 4;
  Served s(limits);
  std::vector<Socket> silent;
  for (int i = 0; i < 4; ++i) silent.push_back(connectTo(s.svr.port()));
  // The page still gets in, and the oldest silent connection paid for it.
  EXPECT_TRUE(s.answers());
  EXPECT_TRUE(closedByServer(silent[0]));
  for (Socket fd : silent) closeSocket(fd);
}

TEST(Listener, AnswersBesideManySilentConnectionsWithFewWorkers) {
  ListenerLimits limits;
  limits.workers = 1;
  Served s(limits);
  std::vector<Socket> silent;
  for (int i = 0; i < 200; ++i) silent.push_back(connectTo(s.svr.port()));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.answers());
  for (Socket fd : silent) closeSocket(fd);
}

// A request that trickles in is cut at the deadline rather than holding a worker forever.
TEST(Listener, ASlowRequestIsCutAtItsDeadline) {
  ListenerLimits limits;
  limits.requestTime = 100ms;
  limits.workers = 1;
  Served s(limits);
  Socket fd = connectTo(s.svr.port());
  ASSERT_TRUE(testing::net::sendAll(fd, "GET /api/version HTTP/1.1\r\n"));
  EXPECT_TRUE(closedByServer(fd));
  closeSocket(fd);
  EXPECT_TRUE(s.answers());
}

}  // namespace
}  // namespace orvelo::app
