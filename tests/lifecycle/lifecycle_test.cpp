// The process from start to exit, with the real binary on its real port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app/server.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace orvelo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

TEST(Guard, DecidesByHostAndMarker) {
  struct Case {
    std::string host, path, marker;
    bool pass;
  } cases[] = {
      {"localhost:47322", "/api/status", "orvl", true},
      {"127.0.0.1:47322", "/api/state", "orvl", true},
      {"127.0.0.1:47322", "/", "", true},
      {"127.0.0.1:47322", "/img/logo.png", "", true},
      {"127.0.0.1:47322", "/apix", "", true},
      {"localhost", "/api/status", "orvl", false},
      {"127.0.0.1", "/api/status", "orvl", false},
      {"LOCALHOST:47322", "/api/status", "orvl", false},
      {"localhost:47323", "/", "", false},
      {"[::1]:47322", "/", "", false},
      {"", "/", "", false},
      {"evil.example:47322", "/", "", false},
      {"127.0.0.1:47322", "/api/state", "", false},
      {"127.0.0.1:47322", "/api/state", "ORVL", false},
      {"127.0.0.1:47322", "/api/state", "orvl ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guardAllows(c.host, c.path, c.marker), c.pass) << c.host << " " << c.path;
  }
}

TEST(Watchdog, IdleOnlyPastTwoMinutesWithoutJob) {
  testing::FakeClock clock;
  base::TimePoint poll = base::now();
  clock.advance(120s);
  EXPECT_FALSE(isIdle(false, poll, base::now()));  // exactly 120 s is not yet idle
  clock.advance(1ms);
  EXPECT_TRUE(isIdle(false, poll, base::now()));
  EXPECT_FALSE(isIdle(true, poll, base::now() + 24h));  // a running job keeps it alive
}

// One run of the real program with a fake opener first on PATH that notes each URL.
class Program {
 public:
  explicit Program(const TempDir& dir, std::vector<std::string> args = {},
                   std::vector<std::string> extraEnv = {}) {
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    opened_ = dir.path() / "opened.txt";
    testing::spit(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened_.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::vector<std::string> env = {
        "HOME=" + dir.home().string(), "APPDATA=" + dir.appData().string(),
        "PATH=" + bin.string() + ":/usr/bin:/bin",
        // Nothing listens there: the update poller must not reach out.
        "CNBV_UPDATE_URL=http://127.0.0.1:9/manifest.json", "CNBV_BASE=http://127.0.0.1:9"};
    for (auto& e : extraEnv) env.push_back(e);
    for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    std::vector<std::string> argv = {ORVELO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, ORVELO_BINARY, nullptr, nullptr, a.data(), e.data()), 0);
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // Waits for the process to end; its exit code, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  // The URLs the fake opener was asked to show (it runs detached, so give it a moment).
  std::string opened(size_t atLeastLines = 0) const {
    std::string s;
    for (int i = 0; i < 100; ++i) {
      s = testing::slurp(opened_);
      if (static_cast<size_t>(std::count(s.begin(), s.end(), '\n')) >= atLeastLines) break;
      std::this_thread::sleep_for(20ms);
    }
    return s;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
  fs::path opened_;
};

httplib::Client client() {
  httplib::Client c("127.0.0.1", kPort);
  c.set_connection_timeout(3, 0);
  c.set_read_timeout(3, 0);
  c.set_default_headers({{"X-App", kMarker}});
  return c;
}

// Waits until something answers /api/version on the port with `version`.
bool serving(const std::string& version = "16") {
  for (int i = 0; i < 250; ++i) {
    if (otherVersion() == version) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void quitAndWait(Program& p) {
  quitOther();
  EXPECT_EQ(p.wait(), 0);
}

TEST(Lifecycle, SecondCopyOfSameVersionShowsRunningPage) {
  TempDir dir;
  Program first(dir);
  ASSERT_TRUE(serving());
  EXPECT_EQ(first.opened(1), "http://127.0.0.1:47322/\n");

  Program second(dir, {"--actualizado"}, {"CNBV_NOBROWSER=1"});
  EXPECT_EQ(second.wait(), 0);
  // The running page is shown whatever the second copy's own flags say.
  EXPECT_EQ(first.opened(2), "http://127.0.0.1:47322/\nhttp://127.0.0.1:47322/\n");
  EXPECT_TRUE(serving());
  quitAndWait(first);
}

TEST(Lifecycle, OtherVersionIsToldToQuitAndPortTaken) {
  TempDir dir;
  httplib::Server holder;
  std::atomic<bool> told{false};
  holder.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"15"})", "application/json");
  });
  holder.Post("/api/quit", [&](const httplib::Request&, httplib::Response& res) {
    told = true;
    res.set_content(R"({"ok":true})", "application/json");
    std::thread([&] {
      std::this_thread::sleep_for(300ms);
      holder.stop();
    }).detach();
  });
  ASSERT_TRUE(bindLocal(holder, kPort));
  std::thread serve([&] { holder.listen_after_bind(); });

  Program p(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving("16"));
  EXPECT_TRUE(told);
  serve.join();
  EXPECT_EQ(p.opened(), "");
  quitAndWait(p);
}

TEST(Lifecycle, PortHeldBySomethingElseGivesUpQuietly) {
  TempDir dir;
  httplib::Server stranger;  // answers every request with 404 and never leaves
  ASSERT_TRUE(bindLocal(stranger, kPort));
  std::thread serve([&] { stranger.listen_after_bind(); });

  Program p(dir);
  // The quit request plus 20 waits of 250 ms, then the page of whoever holds the port.
  EXPECT_EQ(p.wait(15s), 0);
  EXPECT_EQ(p.opened(1), "http://127.0.0.1:47322/\n");
  EXPECT_TRUE(stranger.is_running());
  stranger.stop();
  serve.join();
}

TEST(Lifecycle, NoBrowserWhenAskedNot) {
  for (auto [args, env] :
       {std::pair<std::vector<std::string>, std::vector<std::string>>{{"--actualizado"}, {}},
        {{}, {"CNBV_NOBROWSER=sí"}}}) {
    TempDir dir;
    Program p(dir, args, env);
    ASSERT_TRUE(serving());
    EXPECT_EQ(p.opened(), "");
    quitAndWait(p);
  }
}

TEST(Lifecycle, AnswersAtOnceBesideIdleConnections) {
  TempDir dir;
  Program p(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving());
  // More idle connections than a fixed pool of workers would have on most machines.
  std::vector<int> idle;
  for (int i = 0; i < 20; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);  // opened and left silent, as a browser keeps spare connections
  }
  auto c = client();
  auto res = c.Get("/api/status");
  ASSERT_TRUE(res);  // a fixed pool busy with idle connections would time out here
  EXPECT_EQ(res->status, 200);
  // Answered connections are not kept waiting for more, which would cost CPU while idle.
  EXPECT_EQ(res->get_header_value("Connection"), "close");
  for (int fd : idle) close(fd);
  quitAndWait(p);
}

TEST(Lifecycle, RefusesForeignHostOverTheWire) {
  TempDir dir;
  Program p(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving());
  auto c = client();
  auto res = c.Get("/api/state", {{"Host", "evil.example:47322"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "forbidden\n");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  httplib::Client bare("127.0.0.1", kPort);
  res = bare.Get("/api/state");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  quitAndWait(p);
}

}  // namespace
}  // namespace orvelo::app
