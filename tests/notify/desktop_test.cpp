/*
 * Checks what a finished run shows on the desktop: the notification's text, its click, and the log
 * line written when nothing can be shown. Each test gets a private session bus, and the address
 * that bus prints goes into the environment before anything connects to it. A test then starts a
 * Python notification service whose mode decides how it reacts, calls showDesktop or afterRun, and
 * reads back the JSON lines the service wrote. showDesktop is checked right after it returns,
 * whereas afterRun notifies on a task of its own and has to be waited for.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/clock.hpp"
#include "notify/notify.hpp"
#include "tests/notify/child.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::notify {
namespace {

namespace fs = std::filesystem;
using testing::Child;
using testing::dataPath;
using testing::EnvGuard;
using testing::TempDir;

// A session bus of the test's own, with nothing on it until a test puts a service there.
class Desktop : public ::testing::Test {
 protected:
  // The order matters: the bus's first output line is its address, and that address must be in the
  // environment before standIn starts a service, because Child hands its process the environment
  // as it is at that moment.
  void SetUp() override {
    // Missing tools fail the test here instead of skipping it. The interpreter is checked by the
    // same full path standIn uses, so another python3 on PATH cannot satisfy the check.
    ASSERT_EQ(system("command -v dbus-daemon >/dev/null && "
                     "/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null"),
              0)
        << "dbus-daemon or python3-dbus is missing (scripts/install-deps.sh --test)";
    // With --nofork the daemon stays the very process Child started, so the SIGTERM in Child's
    // destructor reaches it. The address is printed on descriptor 1, the pipe Child reads.
    bus_.emplace(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                 "--config-file=" + dataPath("notify/session.conf").string()});
    ASSERT_FALSE(bus_->ready().empty());
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->ready());
    record_ = dir_.path() / "notifications.jsonl";
  }

  // Returns only after the service has answered READY, so a notification sent next finds it on the
  // bus. Call it at most once per test, before the code under test.
  void standIn(const std::string& mode) {
    service_.emplace(std::vector<std::string>{
        "/usr/bin/python3", dataPath("notify/notifications.py").string(), record_.string(), mode});
    ASSERT_EQ(service_->ready(), "READY");
  }

  std::vector<nlohmann::json> recorded() {
    std::vector<nlohmann::json> out;
    std::istringstream in(testing::slurp(record_));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // Members are destroyed in reverse order: the service ends first, then the address guard goes,
  // then the bus, and the folder holding the record last.
  TempDir dir_;
  std::optional<Child> bus_;
  std::optional<EnvGuard> address_;
  std::optional<Child> service_;
  fs::path record_;
};

TEST_F(Desktop, ShowsTheSummaryAndAClickOpensThePage) {
  standIn("click");
  int clicks = 0;
  std::vector<std::string> logs;
  showDesktop("Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera",
              "Listo: 3 documento(s) descargado(s).",
              {[&] { ++clicks; }, [&](std::string l) { logs.push_back(std::move(l)); }});
  // Read with no wait, so showDesktop has to report the click before it returns.
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(logs.empty());
  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["app"], "Orvelo");
  EXPECT_EQ(got[0]["summary"],
            "Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera");
  EXPECT_EQ(got[0]["body"], "Listo: 3 documento(s) descargado(s).");
  // Actions are a flat list of key and label. The key "default" is the one desktops invoke when
  // the notification itself is clicked.
  EXPECT_EQ(got[0]["actions"], nlohmann::json({"default", "Abrir Orvelo"}));
}

TEST_F(Desktop, AScheduledRunNotifiesOnItsOwnTask) {
  standIn("click");
  RunReport r;
  r.Scheduled = true;
  r.Result = "Listo: 0 documento(s) descargado(s).";
  AccountReport a;
  a.Name = "Banco Norte";
  a.LoginFailed = true;
  a.Problems = {"no se pudo iniciar sesión: revisa usuario y contraseña"};
  r.Accounts = {a};
  std::promise<void> clicked;
  AfterRun hooks;
  hooks.desktop.onClick = [&] { clicked.set_value(); };
  EXPECT_TRUE(afterRun(r, plan::Programa{}, hooks).empty());  // e-mail off: no problem
  // Also keeps the promise alive until the task has used it, and makes sure the service has been
  // reached before its record is read.
  clicked.get_future().get();  // the notification's own task reports the click
  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["summary"], "Orvelo: no se pudo entrar con la cuenta Banco Norte");
  EXPECT_EQ(got[0]["body"], "Listo: 0 documento(s) descargado(s).");
}

TEST_F(Desktop, ClosedWithoutAClickOpensNothing) {
  standIn("close");
  int clicks = 0;
  showDesktop("Orvelo: no se pudo entrar con la cuenta Banco Norte", "", {[&] { ++clicks; }, {}});
  EXPECT_EQ(clicks, 0);
  // One record proves the notification did arrive, so the zero clicks are not due to nothing
  // having been shown.
  EXPECT_EQ(recorded().size(), 1u);
}

// Without a notification service, or without a session bus at all, one Spanish line.
TEST_F(Desktop, WithoutANotificationServiceOnlyOneSpanishLogLine) {
  struct Case {
    std::optional<std::string> bus;  // the session bus; nullopt keeps the test's, bare
    std::string want;
  } cases[] = {
      {std::nullopt, "• Aviso de escritorio omitido: no hay servicio de notificaciones"},
      {"unix:path=" + (dir_.path() / "sin-bus").string(),
       "• Aviso de escritorio omitido: no hay una sesión de escritorio"},
  };
  for (const auto& c : cases) {
    std::optional<EnvGuard> bus;
    if (c.bus) bus.emplace("DBUS_SESSION_BUS_ADDRESS", *c.bus);
    std::vector<std::string> logs;
    int clicks = 0;
    showDesktop("Orvelo: 1 documento nuevo en 1 cuenta", "",
                {[&] { ++clicks; }, [&](std::string l) { logs.push_back(std::move(l)); }});
    // Comparing the whole list rejects a second line as well as a missing one.
    EXPECT_EQ(logs, std::vector<std::string>{c.want});
    EXPECT_EQ(clicks, 0);
  }
}

// The processes whose parent is this one, by their command name.
std::vector<std::string> childNames() {
  // Reads the first four fields of each stat file: id, name in parentheses, state and parent id.
  // Entries of /proc that are not processes leave the parent at 0, which never equals this
  // process's id.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::istringstream stat(testing::slurp(e.path() / "stat"));
    std::string pid, comm, state;
    pid_t parent = 0;
    if (stat >> pid >> comm >> state >> parent && parent == getpid()) out.push_back(comm);
  }
  return out;
}

// A desktop that keeps notifications until they are dismissed: the wait for a click is this
// process's own, so nothing of it outlives the program, however many runs told the desktop.
TEST_F(Desktop, AKeptNotificationLeavesNoProcessWaiting) {
  standIn("keep");
  // Taken once the bus and the service are running, so both helpers appear in the two lists and
  // only a process left by the runs would make them differ.
  const auto before = childNames();
  RunReport r;
  r.Scheduled = true;
  r.Result = "Listo: 1 documento(s) descargado(s).";
  AccountReport a;
  a.Name = "Banco Norte";
  a.Documents = {{"Aviso", "Oficio", "Descargado"}};
  a.NewNotices = 1;
  r.Accounts = {a};
  for (int run = 0; run < 3; ++run) EXPECT_TRUE(afterRun(r, plan::Programa{}, {}).empty());
  // afterRun returns before its notification is recorded, so this polls for all three, 200 times
  // 10 ms or about two seconds at most. Listing the children earlier could miss a process not yet
  // started.
  for (int i = 0; i < 200 && recorded().size() < 3; ++i)
    base::sleepFor(std::chrono::milliseconds(10));
  EXPECT_EQ(recorded().size(), 3u);
  EXPECT_EQ(childNames(), before);
}

}  // namespace
}  // namespace orvelo::notify
