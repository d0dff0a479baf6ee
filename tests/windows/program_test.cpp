// Orvelo.exe itself under Windows: it listens on its fixed address, guards its API, hands
// over to an instance already running and quits when asked, over real sockets.
#include "tests/windows/program.hpp"

// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::testing::EnvGuard;
using orvelo::testing::get;
using orvelo::testing::Program;
using orvelo::testing::slurp;
using orvelo::testing::TempDir;

TEST(WindowsProgram, ListensGuardsHandsOverAndQuits) {
  TempDir t;
  EnvGuard noBrowser("CNBV_NOBROWSER", "1");
  EnvGuard appData("APPDATA", orvelo::base::pathText(t.appData()));
  Program first(ORVELO_EXE);
  ASSERT_TRUE(first.started());
  const httplib::Headers kApi = orvelo::testing::apiHeaders(t.appData());
  ASSERT_TRUE(orvelo::testing::answersOnThePort(kApi))
      << "another program may hold the port: " << [&] {
           auto res = get("/api/version", kApi);
           return res ? std::to_string(res->status) + " " + res->body : std::string("no answer");
         }();
  EXPECT_EQ(get("/api/version", kApi)->body.find("\"version\""), 1u);
  auto page = get("/", {});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<html"), std::string::npos);

  struct Refused {
    const char* what;
    httplib::Headers headers;
  };
  for (const Refused& r : {Refused{"no marker", {}}, Refused{"no key", {{"X-App", "orvl"}}},
                           Refused{"another host", {{"Host", "evil:47322"}}},
                           Refused{"another port", {{"Host", "127.0.0.1"}}}}) {
    httplib::Headers headers = r.headers;
    // Beside another Host, the marker and the key are right.
    if (headers.count("Host")) headers.insert(kApi.begin(), kApi.end());
    auto res = get("/api/state", headers);
    ASSERT_TRUE(res) << r.what;
    EXPECT_EQ(res->status, 403) << r.what;
  }

  // Another process cannot take the port from under it, even asking to share it: the
  // program binds it for itself alone, and Windows refuses such a bind with WSAEACCES.
  {
    SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(other, INVALID_SOCKET);
    BOOL yes = TRUE;
    setsockopt(other, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(47322);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(other, reinterpret_cast<const sockaddr*>(&at), sizeof at), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEACCES);
    closesocket(other);
  }

  // The same version already runs: the second start leaves at once, the first stays.
  Program second(ORVELO_EXE);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exitWithin(30), std::optional<DWORD>(0));
  EXPECT_FALSE(first.exitWithin(0).has_value());
  EXPECT_EQ(get("/api/version", kApi)->status, 200);

  httplib::Client c("127.0.0.1", 47322);
  auto quit = c.Post("/api/quit", kApi, "", "text/plain");
  ASSERT_TRUE(quit);
  EXPECT_EQ(quit->status, 200);
  EXPECT_EQ(first.exitWithin(30), std::optional<DWORD>(0));
  EXPECT_FALSE(get("/api/version", kApi));
}

}  // namespace
