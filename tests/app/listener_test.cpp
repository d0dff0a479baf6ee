// The listener over real sockets: silent and slow connections give up their place, and the
// page is answered however many of them there are; heads and chunked bodies are bounded.
#include "app/listener.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
    svr.Post("/eco", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()) + ":" + req.body, "text/plain");
    });
    svr.set_payload_max_length(64 * 1024);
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

// Connections that said nothing, one byte, or most of a head hold no worker: one worker and
// a deadline far beyond the client's patience still answer the page at once.
TEST(Listener, AnswersBesideManySilentOrSlowConnectionsWithOneWorker) {
  for (std::string_view said : {"", "G", "GET /api/version HTTP/1.1\r\nHost: x\r\n"}) {
    ListenerLimits limits;
    limits.workers = 1;
    limits.requestTime = 60s;
    Served s(limits);
    std::vector<Socket> slow;
    for (int i = 0; i < 200; ++i) {
      slow.push_back(connectTo(s.svr.port()));
      if (!said.empty()) {
        EXPECT_TRUE(testing::net::sendAll(slow.back(), said));
      }
    }
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.answers()) << said;
    for (Socket fd : slow) closeSocket(fd);
  }
}

// Sends `request` and reads the whole answer, until the server closes.
std::string exchange(int port, std::string_view request) {
  Socket fd = connectTo(port);
  EXPECT_TRUE(testing::net::sendAll(fd, request));
  testing::net::limitReceive(fd, 10s);
  std::string out;
  char buf[4096];
  for (ptrdiff_t n; (n = testing::net::receive(fd, buf, sizeof buf)) > 0;) out.append(buf, n);
  closeSocket(fd);
  return out;
}

std::string chunked(std::string_view framing) {
  return "POST /eco HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
         "Content-Length: 3\r\n\r\n" +
         std::string(framing);
}

// A chunked body reaches the handler decoded, and is held to the sized bodies' limit: 413
// as soon as it passes it, without the rest being read.
TEST(Listener, ChunkedBodiesAreDecodedAndBounded) {
  Served s({});
  const std::string kib(1024, 'k');
  std::string many;  // 65 chunks of 1 KiB: one past the limit
  for (int i = 0; i < 65; ++i) many += "400\r\n" + kib + "\r\n";
  struct Case {
    std::string request;
    std::string answer;  // the status line, then the body after the empty line
  } cases[] = {
      {chunked("3\r\nabc\r\n4;x=y\r\ndefg\r\n0\r\nX-T: 1\r\n\r\n"), "200|7:abcdefg"},
      {chunked("0\r\n\r\n"), "200|0:"},
      {chunked("10000\r\n" + std::string(65536, 'x') + "\r\n0\r\n\r\n"),
       "200|65536:" + std::string(65536, 'x')},
      // Announced past the limit: refused before a byte of it is sent.
      {chunked("10001\r\n"), "413|La petición es demasiado grande.\n"},
      {chunked("ffffffffffffffffffffffff\r\n"), "413|La petición es demasiado grande.\n"},
      {chunked(many), "413|La petición es demasiado grande.\n"},
      {chunked("3\r\nabcX\r\n0\r\n\r\n"), "400|La petición no es válida.\n"},
      {chunked("zz\r\n"), "400|La petición no es válida.\n"},
      {"POST /eco HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       "400|La petición no es válida.\n"},
      {"POST /eco HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "400|La petición no es válida.\n"},
      // A sized body past the limit the same, without waiting for it.
      {"POST /eco HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n",
       "413|La petición es demasiado grande.\n"},
      {"POST /eco HTTP/1.1\r\nHost: x\r\nContent-Length: 00099999999999999999999\r\n\r\n",
       "413|La petición es demasiado grande.\n"},
      {"POST /eco HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", "200|3:abc"},
  };
  for (const auto& c : cases) {
    const std::string got = exchange(s.svr.port(), c.request);
    const std::string status = got.substr(9, 3);
    const size_t body = got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << c.request.substr(0, 200);
    EXPECT_EQ(status + "|" + got.substr(body + 4), c.answer) << c.request.substr(0, 200);
  }
  EXPECT_TRUE(s.answers());
}

// 100 MB of small headers: 431 once the head passes its limit; the rest is read and
// dropped so that the client gets the answer, and the page is served meanwhile.
TEST(Listener, AnEndlessHeadIsRefusedWith431) {
  Served s({});
  std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::string lines;
  while (lines.size() < 1024 * 1024) lines += "X-A: b\r\n";
  Socket fd = connectTo(s.svr.port());
  std::atomic<bool> sent{true};
  std::thread sender([&] {
    sent = testing::net::sendAll(fd, head);
    for (int i = 0; i < 100 && sent; ++i) sent = testing::net::sendAll(fd, lines);
  });
  EXPECT_TRUE(s.answers());
  sender.join();
  EXPECT_TRUE(sent);
  testing::net::limitReceive(fd, 10s);
  std::string got;
  char buf[4096];
  for (ptrdiff_t n; (n = testing::net::receive(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
  closeSocket(fd);
  EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 431");
  EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4),
            "Los encabezados de la petición son demasiado grandes.\n");
  // Just under the limit, a head is answered.
  std::string big = "GET /api/version HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  while (big.size() < 15 * 1024) big += "X-A: b\r\n";
  EXPECT_EQ(exchange(s.svr.port(), big + "\r\n").substr(0, 12), "HTTP/1.1 200");
}

// A request that stops, or keeps trickling in, is cut at the deadline rather than holding
// its place forever.
TEST(Listener, ASlowRequestIsCutAtItsDeadline) {
  ListenerLimits limits;
  limits.requestTime = 100ms;
  limits.workers = 1;
  Served s(limits);
  Socket fd = connectTo(s.svr.port());
  ASSERT_TRUE(testing::net::sendAll(fd, "GET /api/version HTTP/1.1\r\n"));
  EXPECT_TRUE(closedByServer(fd));
  closeSocket(fd);

  // A header line every few milliseconds, for up to a minute: the server ends it long
  // before, and the sender sees its connection gone.
  fd = connectTo(s.svr.port());
  ASSERT_TRUE(testing::net::sendAll(fd, "GET /api/version HTTP/1.1\r\n"));
  bool cut = false;
  for (int i = 0; i < 12000 && !cut; ++i) {
    cut = !testing::net::sendAll(fd, "X: y\r\n");
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(cut);
  closeSocket(fd);
  EXPECT_TRUE(s.answers());
}

}  // namespace
}  // namespace orvelo::app
