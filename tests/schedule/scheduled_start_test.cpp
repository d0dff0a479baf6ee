/*
 * Checks what a scheduled launch does: first the choice made from who holds the port, then the
 * request sent to an instance that is already serving. That request goes to a real HTTP server on
 * loopback, run in its own thread, which records what reaches it. The last case uses a port with
 * no listener and checks how the failure is reported.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "schedule/schedule.hpp"

namespace orvelo::schedule {
namespace {

TEST(ScheduledStart, DecidesByWhoHoldsThePort) {
  EXPECT_EQ(programadaStart(Holder::SameVersion), Start::AskToRun);
  EXPECT_EQ(programadaStart(Holder::OtherVersion), Start::HandOver);
  EXPECT_EQ(programadaStart(Holder::None), Start::Serve);
}

// A serving instance on a real socket: 200 starts the run, 409 means one is going already.
TEST(ScheduledStart, AsksTheServingInstanceToRun) {
  for (int status : {200, 409, 500}) {
    httplib::Server svr;
    std::string marker, path;
    // The route takes every path, so a wrong one shows up in the check below and not as a 404.
    svr.Post(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
      marker = req.get_header_value("X-App");
      path = req.path;
      res.status = status;
      res.set_content(status == 409 ? "Ya hay una descarga en curso\n" : "{\"ok\":true}\n",
                      "text/plain");
    });
    int port = svr.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { svr.listen_after_bind(); });
    base::Error err = askToRun(port, {{"X-App", "orvl"}});
    // stop() makes listen_after_bind return, or join would wait for ever; after the join no thread
    // is left to write path and marker.
    svr.stop();
    serving.join();
    EXPECT_EQ(path, "/api/programada");
    EXPECT_EQ(marker, "orvl");
    if (status == 500) {
      EXPECT_EQ(err.message(), "no se pudo pedir la descarga programada a Orvelo: respuesta 500");
    } else {
      EXPECT_TRUE(err.ok()) << status << ": " << err.message();
    }
  }
}

TEST(ScheduledStart, NobodyServingIsAnError) {
  // A port that was ours a moment ago and that nothing listens on now.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the system choose, and getsockname reads the number back.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  close(fd);
  const int port = ntohs(addr.sin_port);
  base::Error err = askToRun(port, {});
  EXPECT_EQ(err.message().rfind("no se pudo pedir la descarga programada a Orvelo: ", 0), 0u)
      << err.message();
}

}  // namespace
}  // namespace orvelo::schedule
