// Orvelo.exe itself under Windows: it listens on its fixed address, guards its API, hands
// over to an instance already running and quits when asked, over real sockets.
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/server.hpp"
#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "base/windows_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::testing::EnvGuard;
using orvelo::testing::slurp;
using orvelo::testing::TempDir;

class Program {
 public:
  Program() {
    std::wstring cmd = orvelo::base::commandLine({fs::path(ORVELO_EXE).wstring()});
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(fs::path(ORVELO_EXE).c_str(), cmd.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, nullptr, &si, &pi_) != 0;
  }
  ~Program() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 9);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  // The exit code once it ended within about `seconds`; none while it still runs.
  std::optional<DWORD> exitWithin(int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
      DWORD code = STILL_ACTIVE;
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0 &&
          GetExitCodeProcess(pi_.hProcess, &code)) {
        return code;
      }
      orvelo::base::sleepFor(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

httplib::Result get(const std::string& path, const httplib::Headers& headers) {
  httplib::Client c("127.0.0.1", 47322);
  c.set_connection_timeout(2, 0);
  return c.Get(path, headers);
}

TEST(WindowsProgram, ListensGuardsHandsOverAndQuits) {
  TempDir t;
  EnvGuard noBrowser("CNBV_NOBROWSER", "1");
  EnvGuard appData("APPDATA", orvelo::base::pathText(t.appData()));
  Program first;
  ASSERT_TRUE(first.started());
  // The API answers only with the key proved from the user's secret, kept in the data folder.
  const fs::path secretFile = t.appData() / "Tandril" / "local.key";
  for (int i = 0; i < 200 && !fs::exists(secretFile); ++i) {
    orvelo::base::sleepFor(std::chrono::milliseconds(100));
  }
  const httplib::Headers kApi = {{"X-App", "orvl"},
                                 {"X-App-Key", orvelo::app::apiKey({47322, slurp(secretFile)})}};
  bool listening = false;
  for (int i = 0; i < 200 && !listening; ++i) {
    auto res = get("/api/version", kApi);
    listening = res && res->status == 200;
    if (!listening) orvelo::base::sleepFor(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(listening) << "another program may hold the port: " << [&] {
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

  // The same version already runs: the second start leaves at once, the first stays.
  Program second;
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
