// The process from start to exit, with the real binary. Tests that need the shared port
// run in a private network of their own, so a user's running instance is never met (and
// never told to quit); where no private network can be made they are skipped.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "base/secret.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"

extern char** environ;

namespace orvelo::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

bool writeProc(const char* file, const std::string& text) {
  int fd = open(file, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Moves this test process (and the programs it starts) into a network of its own with
// only a loopback interface; the reason when that cannot be done.
std::string enterPrivateNetwork() {
  static const std::string why = []() -> std::string {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0) {
      if (unshare(CLONE_NEWNET) != 0)
        return std::string("unshare(CLONE_NEWNET): ") + strerror(errno);
    } else {
      if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        return std::string("unshare(CLONE_NEWUSER|CLONE_NEWNET): ") + strerror(errno);
      }
      writeProc("/proc/self/setgroups", "deny");
      if (!writeProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") ||
          !writeProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) {
        return "no se pudo mapear el usuario en el espacio de nombres";
      }
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
              (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0) close(fd);
    return up ? "" : "no se pudo activar la interfaz de bucle local";
  }();
  return why;
}

#define NEEDS_SHARED_PORT()                                                          \
  do {                                                                               \
    if (std::string why = enterPrivateNetwork(); !why.empty()) {                     \
      GTEST_SKIP() << "sin red privada para el puerto 47322 (" << why                \
                   << "): se omite para no tocar una instancia de Orvelo en marcha"; \
    }                                                                                \
  } while (0)

TEST(Guard, DecidesByHostMarkerAndKey) {
  const Guard g{kPort, base::randomHex(32)};
  const std::string key = apiKey(g);
  struct Case {
    std::string host, path, marker;
    bool pass;
    std::string key = "";
  } cases[] = {
      {"localhost:47322", "/api/status", "orvl", true, key},
      {"127.0.0.1:47322", "/api/state", "orvl", true, key},
      {"127.0.0.1:47322", "/api/state", "orvl", false},
      {"127.0.0.1:47322", "/api/state", "orvl", false, key.substr(1)},
      {"127.0.0.1:47322", "/api/state", "orvl", false, g.secret},
      {"127.0.0.1:47322", "/api/state", "orvl", false, apiKey({kPort + 1, g.secret})},
      {"127.0.0.1:47322", "/", "", true},
      {"127.0.0.1:47322", "/img/logo.png", "", true},
      {"127.0.0.1:47322", "/apix", "", true},
      {"localhost", "/api/status", "orvl", false, key},
      {"127.0.0.1", "/api/status", "orvl", false, key},
      {"LOCALHOST:47322", "/api/status", "orvl", false, key},
      {"localhost:47323", "/", "", false},
      {"[::1]:47322", "/", "", false},
      {"", "/", "", false},
      {"evil.example:47322", "/", "", false},
      {"127.0.0.1:47322", "/api/state", "", false},
      {"127.0.0.1:47322", "/api/state", "ORVL", false, key},
      {"127.0.0.1:47322", "/api/state", "orvl ", false, key},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(guardAllows(g, c.host, c.path, c.marker, c.key), c.pass) << c.host << " " << c.path;
  }
  // Another port's instance takes its own port in the Host.
  const Guard own{35001, g.secret};
  EXPECT_TRUE(guardAllows(own, "127.0.0.1:35001", "/api/state", "orvl", apiKey(own)));
  EXPECT_FALSE(guardAllows(own, "127.0.0.1:47322", "/api/state", "orvl", apiKey(own)));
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

// One user's folders: the data folder with the secret, and what the browser was shown.
struct User {
  explicit User(const TempDir& dir) : root(dir.path()) {}
  fs::path root;
  fs::path data() const { return root / "appdata" / "Tandril"; }
  std::string secret() const { return testing::slurp(data() / "local.key"); }
  int port() const { return std::stoi(testing::slurp(data() / "local.port")); }
  Guard guard() const { return {port(), secret()}; }
  fs::path launcher() const { return data() / "abrir.html"; }
  std::string launcherURL() const { return "file://" + launcher().string() + "\n"; }
  // Where the launcher takes the browser.
  std::string launcherTarget() const {
    const std::string html = testing::slurp(launcher());
    const std::string lead = "location.replace(\"";
    size_t from = html.find(lead);
    if (from == std::string::npos) return "";
    from += lead.size();
    return html.substr(from, html.find('"', from) - from);
  }
};

// One run of the real program with a fake opener first on PATH that notes each URL;
// optionally as another Unix user.
class Program {
 public:
  explicit Program(
      const TempDir& dir, std::vector<std::string> args = {},
      std::vector<std::string> extraEnv = {}, uid_t asUser = 0,
      const std::function<void()>& beforeStart = [] {}) {
    fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    opened_ = dir.path() / "opened.txt";
    testing::spit(bin / "xdg-open", "#!/bin/sh\necho \"$1\" >> '" + opened_.string() + "'\n");
    fs::permissions(bin / "xdg-open",
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> env = {
        "HOME=" + dir.home().string(), "APPDATA=" + dir.appData().string(),
        "PATH=" + bin.string() + ":/usr/bin:/bin",
        // Nothing listens there: the update poller must not reach out.
        "CNBV_UPDATE_URL=http://127.0.0.1:9/manifest.json", "CNBV_BASE=http://127.0.0.1:9"};
    for (auto& e : extraEnv) env.push_back(e);
    for (const char* keep : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* v = getenv(keep)) env.push_back(std::string(keep) + "=" + v);
    }
    beforeStart();
    std::vector<std::string> argv = {ORVELO_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    if (asUser == 0) {
      EXPECT_EQ(posix_spawn(&pid_, ORVELO_BINARY, nullptr, nullptr, a.data(), e.data()), 0);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0) _exit(127);
      execve(ORVELO_BINARY, a.data(), e.data());
      _exit(127);
    }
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

// Servers standing in for other programs on the port bind as ours does: sharing an address
// only with connections that linger after closing, never with a second listener.
void reuseAddress(socket_t fd) {
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

httplib::Client client(const Guard& g) {
  httplib::Client c("127.0.0.1", g.port);
  c.set_connection_timeout(3, 0);
  c.set_read_timeout(3, 0);
  c.set_default_headers({{"X-App", kMarker}, {"X-App-Key", apiKey(g)}});
  return c;
}

// Waits until the user's instance answers on `port` with `version`.
bool serving(const User& u, int port = kPort, const std::string& version = "16") {
  for (int i = 0; i < 250; ++i) {
    if (fs::exists(u.data() / "local.key") && probeHolder(port, u.secret()).version == version) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void quitAndWait(const User& u, Program& p) {
  quitOther(u.guard());
  EXPECT_EQ(p.wait(), 0);
}

TEST(Lifecycle, SecondCopyOfSameVersionShowsRunningPage) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  Program first(dir);
  ASSERT_TRUE(serving(u));
  EXPECT_EQ(first.opened(1), u.launcherURL());
  // The launcher takes the browser to the page with the key in the fragment, which no
  // server ever receives.
  EXPECT_EQ(u.launcherTarget(), "http://127.0.0.1:47322/#k=" + apiKey(u.guard()));
  EXPECT_EQ(fs::status(u.launcher()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(u.data() / "local.key").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  Program second(dir, {"--actualizado"}, {"CNBV_NOBROWSER=1"});
  EXPECT_EQ(second.wait(), 0);
  // The running page is shown whatever the second copy's own flags say.
  EXPECT_EQ(first.opened(2), u.launcherURL() + u.launcherURL());
  EXPECT_TRUE(serving(u));
  quitAndWait(u, first);
}

// An older instance of the same user on the shared port: it knows the secret the new one
// will read, answers version 15, and ends 300 ms after being told to quit.
class OlderInstance {
 public:
  explicit OlderInstance(const User& u) : guard_{kPort, base::randomHex(32)} {
    fs::create_directories(u.data());
    testing::spit(u.data() / "local.key", guard_.secret);
    holder_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      if (req.has_header("X-App-Challenge")) {
        res.set_header("X-App-Proof",
                       handOverProof(guard_, req.get_header_value("X-App-Challenge")));
      }
      if (req.get_header_value("X-App-Key") == apiKey(guard_)) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      res.status = 403;
      return httplib::Server::HandlerResponse::Handled;
    });
    holder_.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"version":"15"})", "application/json");
    });
    holder_.Post("/api/quit", [this](const httplib::Request&, httplib::Response& res) {
      told_ = true;
      res.set_content(R"({"ok":true})", "application/json");
      std::thread([this] {
        std::this_thread::sleep_for(300ms);
        holder_.stop();
      }).detach();
    });
    holder_.set_socket_options(reuseAddress);
    bound_ = holder_.bind_to_port("127.0.0.1", kPort);
    if (bound_) serve_ = std::thread([this] { holder_.listen_after_bind(); });
  }
  ~OlderInstance() {
    holder_.stop();
    if (serve_.joinable()) serve_.join();
  }
  bool bound() const { return bound_; }
  // Waits until it has been told to quit and has stopped.
  bool toldAndGone() {
    if (serve_.joinable()) serve_.join();
    return told_;
  }

 private:
  Guard guard_;
  httplib::Server holder_;
  std::atomic<bool> told_{false};
  bool bound_ = false;
  std::thread serve_;
};

TEST(Lifecycle, OtherVersionOfThisUserIsToldToQuitAndPortTaken) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  OlderInstance older(u);
  ASSERT_TRUE(older.bound());

  Program p(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving(u));
  EXPECT_TRUE(older.toldAndGone());
  EXPECT_EQ(p.opened(), "");
  EXPECT_EQ(u.port(), kPort);
  quitAndWait(u, p);
}

// Restarted by an update, the new version may find the previous one ending: the port still
// held, no answer any more. It waits for the port, where the open page is, instead of
// moving to a port of its own.
TEST(Lifecycle, UpdatedVersionWaitsForThePortOfTheOneEnding) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  int ending = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(ending, 0);
  reuseAddress(ending);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(kPort);
  ASSERT_EQ(::bind(ending, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(ending, 8), 0);  // never accepts: it answers nothing

  Program p(dir, {"--actualizado"}, {});
  std::this_thread::sleep_for(1s);
  ::close(ending);
  ASSERT_TRUE(serving(u));
  EXPECT_EQ(u.port(), kPort);
  EXPECT_EQ(p.opened(), "");
  quitAndWait(u, p);
}

// Something that cannot prove it holds this user's secret — another user's instance, an
// older version, any other program — is never told to quit and never shown: this user is
// served on a port of their own, recorded for the next start.
TEST(Lifecycle, PortHeldByAStrangerLeavesItAloneAndServesOnAPortOfOurOwn) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  httplib::Server stranger;
  std::atomic<int> quits{0};
  stranger.Post("/api/quit", [&](const httplib::Request&, httplib::Response&) { ++quits; });
  stranger.Get("/api/version", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"version":"16"})", "application/json");
  });
  stranger.set_socket_options(reuseAddress);
  ASSERT_TRUE(stranger.bind_to_port("127.0.0.1", kPort));
  std::thread serve([&] { stranger.listen_after_bind(); });

  Program p(dir);
  for (int i = 0; i < 250 && !fs::exists(u.data() / "local.port"); ++i)
    std::this_thread::sleep_for(20ms);
  const int own = u.port();
  EXPECT_NE(own, kPort);
  ASSERT_TRUE(serving(u, own));
  EXPECT_EQ(p.opened(1), u.launcherURL());
  EXPECT_EQ(u.launcherTarget(),
            "http://127.0.0.1:" + std::to_string(own) + "/#k=" + apiKey(u.guard()));
  EXPECT_EQ(quits.load(), 0);
  EXPECT_TRUE(stranger.is_running());

  // A second copy finds this user's instance on the recorded port and shows it.
  Program second(dir);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(p.opened(2), u.launcherURL() + u.launcherURL());
  EXPECT_EQ(quits.load(), 0);
  quitAndWait(u, p);
  stranger.stop();
  serve.join();
}

// Two Unix users on one machine: the second neither quits nor opens the first's instance.
TEST(Lifecycle, AnotherUsersInstanceIsNeverQuitNorShown) {
  if (geteuid() != 0)
    GTEST_SKIP() << "hace falta root para lanzar Orvelo como otro usuario (nobody)";
  NEEDS_SHARED_PORT();
  constexpr uid_t kNobody = 65534;
  TempDir theirDir, myDir;
  User them(theirDir), me(myDir);
  Program theirs(theirDir, {}, {}, kNobody, [&] {
    // Their folders are theirs.
    ASSERT_EQ(chown(theirDir.path().c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(theirDir.path())) {
      ASSERT_EQ(lchown(e.path().c_str(), kNobody, kNobody), 0);
    }
  });
  for (int i = 0; i < 250 && !fs::exists(them.data() / "local.port"); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(serving(them));
  struct stat st {};
  ASSERT_EQ(stat((them.data() / "local.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Program mine(myDir);
  for (int i = 0; i < 250 && !fs::exists(me.data() / "local.port"); ++i)
    std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(serving(me, me.port()));
  EXPECT_NE(me.port(), kPort);
  EXPECT_EQ(mine.opened(1), me.launcherURL());
  // Theirs still serves them, untouched, and refuses my key.
  EXPECT_TRUE(serving(them));
  auto c = client({kPort, me.secret()});
  auto r = c.Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  quitAndWait(me, mine);
  quitAndWait(them, theirs);
}

TEST(Lifecycle, NoBrowserWhenAskedNot) {
  NEEDS_SHARED_PORT();
  for (auto [args, env] :
       {std::pair<std::vector<std::string>, std::vector<std::string>>{{"--actualizado"}, {}},
        {{}, {"CNBV_NOBROWSER=sí"}}}) {
    TempDir dir;
    User u(dir);
    Program p(dir, args, env);
    ASSERT_TRUE(serving(u));
    EXPECT_EQ(p.opened(), "");
    quitAndWait(u, p);
  }
}

TEST(Lifecycle, AnswersAtOnceBesideIdleConnections) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  Program p(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving(u));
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
  auto c = client(u.guard());
  auto res = c.Get("/api/status");
  ASSERT_TRUE(res);  // a fixed pool busy with idle connections would time out here
  EXPECT_EQ(res->status, 200);
  // Answered connections are not kept waiting for more, which would cost CPU while idle.
  EXPECT_EQ(res->get_header_value("Connection"), "close");
  for (int fd : idle) close(fd);
  quitAndWait(u, p);
}

TEST(Lifecycle, RefusesForeignHostOverTheWire) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  Program p(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving(u));
  auto c = client(u.guard());
  auto res = c.Get("/api/state", {{"Host", "evil.example:47322"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body, "forbidden\n");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  httplib::Client bare("127.0.0.1", kPort);
  res = bare.Get("/api/state");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  quitAndWait(u, p);
}

// A plan that is on and no accounts: a scheduled run ends at once and records its result.
void planOn(const User& u, const TempDir& dir) {
  fs::create_directories(u.data());
  testing::spit(
      u.data() / "config.json",
      R"({"folder": ")" + (dir.path() / "dest").string() +
          R"(", "programa": {"on": true, "times": ["09:00"], "days": [1, 2, 3, 4, 5, 6, 7]}})");
}

// The last scheduled run's result as config.json records it, once there is one.
std::string scheduledResult(const User& u) {
  for (int i = 0; i < 250; ++i) {
    auto j = nlohmann::json::parse(testing::slurp(u.data() / "config.json"), nullptr, false);
    if (j.is_object() && j.contains("programa") && j["programa"].value("lastResult", "") != "")
      return j["programa"]["lastResult"];
    std::this_thread::sleep_for(20ms);
  }
  return "";
}

TEST(Lifecycle, ScheduledStartWithNobodyServingRunsWithoutTheBrowser) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  planOn(u, dir);
  Program p(dir, {"--programada"});
  ASSERT_TRUE(serving(u));
  EXPECT_EQ(scheduledResult(u), "Listo: 0 documento(s) descargado(s).");
  EXPECT_EQ(p.opened(), "");
  quitAndWait(u, p);
}

TEST(Lifecycle, ScheduledStartReplacesAnotherVersionAndRuns) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  OlderInstance older(u);
  ASSERT_TRUE(older.bound());
  planOn(u, dir);
  Program p(dir, {"--programada"});
  ASSERT_TRUE(serving(u));
  EXPECT_TRUE(older.toldAndGone());
  EXPECT_EQ(scheduledResult(u), "Listo: 0 documento(s) descargado(s).");
  EXPECT_EQ(p.opened(), "");
  quitAndWait(u, p);
}

TEST(Lifecycle, ScheduledStartAsksTheServingInstanceToRunAndExits) {
  NEEDS_SHARED_PORT();
  TempDir dir;
  User u(dir);
  planOn(u, dir);
  Program first(dir, {}, {"CNBV_NOBROWSER=1"});
  ASSERT_TRUE(serving(u));
  Program second(dir, {"--programada"});
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(scheduledResult(u), "Listo: 0 documento(s) descargado(s).");
  EXPECT_EQ(first.opened(), "");  // neither copy showed the page
  EXPECT_TRUE(serving(u));
  quitAndWait(u, first);
}

// Another user made the data folder first, under a folder every user may write, with a
// key of his choosing (the folder itself, or a link to his): the program trusts neither,
// writes nothing there, his key opens nothing, and the page says how to put it right.
TEST(Lifecycle, APlantedDataFolderIsNeitherUsedNorWritten) {
  if (geteuid() != 0)
    GTEST_SKIP() << "hace falta root para plantar la carpeta como otro usuario (nobody)";
  NEEDS_SHARED_PORT();
  constexpr uid_t kNobody = 65534;
  const std::string planted(64, 'a');
  for (bool link : {false, true}) {
    TempDir dir;
    User u(dir);
    fs::permissions(dir.appData(), fs::perms::all);
    const fs::path theirs = link ? dir.path() / "suya" : u.data();
    fs::create_directories(theirs);
    testing::spit(theirs / "local.key", planted);
    ASSERT_EQ(chown((theirs / "local.key").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(theirs.c_str(), kNobody, kNobody), 0);
    if (link) {
      fs::create_directory_symlink(theirs, u.data());
      ASSERT_EQ(lchown(u.data().c_str(), kNobody, kNobody), 0);
    }
    Program p(dir);
    EXPECT_EQ(p.opened(1), "http://127.0.0.1:47322/\n") << link;
    httplib::Client c("127.0.0.1", kPort);
    auto page = c.Get("/");
    ASSERT_TRUE(page) << link;
    EXPECT_EQ(page->status, 503);
    EXPECT_NE(page->body.find("Orvelo no puede usar su carpeta de datos"), std::string::npos);
    EXPECT_NE(page->body.find("«" + u.data().string() + "» es " +
                              (link ? "un enlace" : "de otro usuario")),
              std::string::npos)
        << page->body;
    auto r = client({kPort, planted}).Get("/api/state");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    for (const char* f : {"config.json", "local.port", "abrir.html"})
      EXPECT_FALSE(fs::exists(theirs / f)) << f;
    EXPECT_EQ(testing::slurp(theirs / "local.key"), planted);
  }
}

}  // namespace
}  // namespace orvelo::app
