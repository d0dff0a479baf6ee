// The page's address handed to the system's opener, rundll32.exe's FileProtocolHandler, by
// base::openURL, and the launcher page that address names. The opener is a stand-in that
// records how it was started, put where openURL looks: System32 under a private SystemRoot.
#include <gtest/gtest.h>
#include <httplib.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/windows/program.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::testing::EnvGuard;
using orvelo::testing::get;
using orvelo::testing::Program;
using orvelo::testing::slurp;
using orvelo::testing::TempDir;

using Args = std::vector<std::string>;

class Opener : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(system32_);
    fs::copy_file(OPENER_STANDIN_EXE, system32_ / "rundll32.exe");
  }

  // The arguments of every start of the opener so far, once `count` of them were recorded or
  // about 20 s went by.
  std::vector<Args> opened(size_t count) const {
    std::vector<Args> all;
    for (int i = 0; i < 200; ++i) {
      all.clear();
      for (const fs::directory_entry& e : fs::directory_iterator(system32_)) {
        if (e.path().extension() != ".txt") continue;
        Args args;
        const std::string text = slurp(e.path());
        for (size_t at = 0; at < text.size();) {
          const size_t end = text.find("]\n", at);
          if (text[at] != '[' || end == std::string::npos) break;
          args.push_back(text.substr(at + 1, end - at - 1));
          at = end + 2;
        }
        all.push_back(args);
      }
      if (all.size() >= count) break;
      orvelo::base::sleepFor(std::chrono::milliseconds(100));
    }
    return all;
  }

  TempDir t_;
  const fs::path root_ = t_.path() / pathFromText("Windows de prueba ñ");
  const fs::path system32_ = root_ / "System32";
  EnvGuard systemRoot_{"SystemRoot", pathText(root_)};
  EnvGuard appData_{"APPDATA", pathText(t_.appData())};
  EnvGuard profile_{"USERPROFILE", pathText(t_.home())};
};

TEST_F(Opener, AddressReachesTheOpenerExactly) {
  const std::vector<std::string> urls = {
      "http://127.0.0.1:47322/#k=0123abcdef",
      "file:///C:/Users/José Ñúñez/AppData/Roaming/Tandril/abrir.html",
      "http://127.0.0.1:47322/?a=1&b=dos tres&c=%20%22#k=x%y",
      "file:///C:/carpeta con espacio\\",
      "file:///C:/barras\\\\antes de fin\\\\",
  };
  for (const std::string& url : urls) orvelo::base::openURL(url);
  std::vector<Args> got = opened(urls.size());
  ASSERT_EQ(got.size(), urls.size());
  std::vector<std::string> addresses;
  for (const Args& args : got) {
    ASSERT_EQ(args.size(), 2u);
    EXPECT_EQ(args[0], "url.dll,FileProtocolHandler");
    addresses.push_back(args[1]);
  }
  std::vector<std::string> want = urls;
  std::sort(want.begin(), want.end());
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(addresses, want);
}

// The file a file:// address names, as the browser would read it.
fs::path fileOf(const std::string& url) {
  const std::string prefix = "file:///";
  if (url.compare(0, prefix.size(), prefix) != 0) return {};
  std::string path;
  for (size_t i = prefix.size(); i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += url[i];
    }
  }
  return pathFromText(path);
}

// Where the launcher sends the browser: its script's location.replace target.
std::string launcherTarget(const std::string& html) {
  const std::string start = "location.replace(\"";
  const size_t at = html.find(start);
  if (at == std::string::npos) return "";
  const size_t end = html.find('"', at + start.size());
  return end == std::string::npos ? "" : html.substr(at + start.size(), end - at - start.size());
}

bool answersWithKey(const std::string& key) {
  auto res = get("/api/version", {{"X-App", "orvl"}, {"X-App-Key", key}});
  return res && res->status == 200;
}

void quit(const httplib::Headers& api) {
  httplib::Client c("127.0.0.1", orvelo::app::kPort);
  auto res = c.Post("/api/quit", api, "", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

TEST_F(Opener, LauncherAddressLeadsToTheInstanceWithItsKey) {
  const fs::path data = t_.path() / pathFromText("Datos de José Ñúñez & 100% #1");
  fs::create_directories(data);
  const orvelo::app::Guard guard{orvelo::app::kPort, "secreto de prueba"};
  const std::string url = orvelo::app::writeLauncher(data, guard);
  orvelo::base::openURL(url);
  std::vector<Args> got = opened(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Args{"url.dll,FileProtocolHandler", url}));
  // Percent-encoded, the address needs no quoting, so the opener sees it whole however it
  // splits its command line.
  EXPECT_EQ(url.find_first_of(" \"\\&#"), std::string::npos) << url;
  const fs::path launcher = fileOf(url);
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(launcher, data / "abrir.html", ec)) << url;
  EXPECT_EQ(launcherTarget(slurp(launcher)),
            "http://127.0.0.1:47322/#k=" + orvelo::app::apiKey(guard));
}

// Under Wine every new process gets Wine's own SystemRoot, and System32's rundll32.exe is
// always Wine's, so what Orvelo.exe hands over is not seen here: what it hands over is its
// launcher, which must take the browser to the running instance with the key it accepts.
TEST_F(Opener, ProgramLauncherTakesTheBrowserToTheRunningInstance) {
  EnvGuard browser("CNBV_NOBROWSER", std::nullopt);
  Program first(ORVELO_EXE);
  ASSERT_TRUE(first.started());
  const httplib::Headers api = orvelo::testing::apiHeaders(t_.appData());
  ASSERT_TRUE(orvelo::testing::answersOnThePort(api)) << "another program may hold the port";
  const fs::path launcher = t_.appData() / "Tandril" / "abrir.html";
  const std::string target = launcherTarget(slurp(launcher));
  const std::string prefix = "http://127.0.0.1:" + std::to_string(orvelo::app::kPort) + "/#k=";
  ASSERT_EQ(target.compare(0, prefix.size(), prefix), 0) << target;
  const std::string key = target.substr(prefix.size());
  EXPECT_TRUE(answersWithKey(key));
  EXPECT_FALSE(answersWithKey(key + "0"));

  // A second copy of the same version opens the running one's page and leaves.
  Program second(ORVELO_EXE);
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.exitWithin(30), std::optional<DWORD>(0));
  EXPECT_EQ(launcherTarget(slurp(launcher)), target);
  EXPECT_FALSE(first.exitWithin(0).has_value());
  EXPECT_TRUE(answersWithKey(key));

  quit(api);
  EXPECT_EQ(first.exitWithin(30), std::optional<DWORD>(0));
}

}  // namespace
