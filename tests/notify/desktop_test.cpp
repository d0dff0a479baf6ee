/*
 * Runs showDesktop and afterRun against a private D-Bus session bus and checks what a notification
 * service there was sent. SetUp starts the bus and puts its address in the environment; standIn
 * then starts a service that acts out a click or a close and records what it receives as JSON
 * lines, which recorded reads back. The bus has to come first, because each Child is started with
 * the environment of the moment. A test that never calls standIn sees a desktop without a
 * notification service.
 */
#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <sstream>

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
  void SetUp() override {
    // The shell chain fails as soon as one tool is absent, and a skip in SetUp also keeps the test
    // body from running.
    if (system("command -v dbus-daemon >/dev/null && command -v notify-send >/dev/null && "
               "/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null") != 0)
      GTEST_SKIP() << "dbus-daemon, notify-send or python3-dbus is missing";
    // With --print-address=1 the bus writes its address to standard output, where Child reads it
    // as the ready line; --nofork keeps the bus in the process whose id Child will signal.
    bus_.emplace(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1",
                                 "--config-file=" + dataPath("notify/session.conf").string()});
    ASSERT_FALSE(bus_->ready().empty());
    address_.emplace("DBUS_SESSION_BUS_ADDRESS", bus_->ready());
    record_ = dir_.path() / "notifications.jsonl";
  }

  void standIn(const std::string& mode) {
    service_.emplace(std::vector<std::string>{
        "/usr/bin/python3", dataPath("notify/notifications.py").string(), record_.string(), mode});
    // Child's constructor blocks until the first output line, so the service has reported itself
    // before a test sends anything.
    ASSERT_EQ(service_->ready(), "READY");
  }

  std::vector<nlohmann::json> recorded() {
    std::vector<nlohmann::json> out;
    std::istringstream in(testing::slurp(record_));
    // One JSON object per line; a line that does not parse throws and so fails the test.
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }

  // Members are destroyed in reverse order: the service ends before its bus, and the folder
  // holding the record goes after both.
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
  // The click count is read straight after this call, so the test also requires showDesktop to run
  // the click hook before it returns.
  showDesktop("Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera",
              "Listo: 3 documento(s) descargado(s).",
              {[&] { ++clicks; }, [&](std::string l) { logs.push_back(std::move(l)); }});
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(logs.empty());
  auto got = recorded();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["app"], "Orvelo");
  EXPECT_EQ(got[0]["summary"],
            "Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera");
  EXPECT_EQ(got[0]["body"], "Listo: 3 documento(s) descargado(s).");
  // The actions are a flat list of key and label; "default" is the key that desktop notifications
  // use for a click on the notification itself.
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
  // The click may arrive after afterRun has returned, so a promise carries it over. Waiting on it
  // below also keeps this local alive until the hook has used it.
  std::promise<void> clicked;
  AfterRun hooks;
  hooks.desktop.onClick = [&] { clicked.set_value(); };
  EXPECT_TRUE(afterRun(r, schedule::Programa{}, hooks).empty());  // e-mail off: no problem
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
  // The notification did reach the service, so the zero clicks are not the result of nothing
  // having been shown.
  EXPECT_EQ(recorded().size(), 1u);
}

// notify-send's own English error text never reaches the officer's log: one Spanish line.
TEST_F(Desktop, WithoutANotificationServiceOnlyOneSpanishLogLine) {
  struct Case {
    std::optional<std::string> path;  // PATH for the call; nullopt keeps the test's
    std::optional<std::string> bus;   // the session bus; nullopt keeps the test's, bare
    std::string want;
  } cases[] = {
      {std::nullopt, std::nullopt,
       "• Aviso de escritorio omitido: no hay servicio de notificaciones"},
      {std::nullopt, "unix:path=" + (dir_.path() / "sin-bus").string(),
       "• Aviso de escritorio omitido: no hay servicio de notificaciones"},
      {(dir_.path() / "empty").string(), std::nullopt,
       "• Aviso de escritorio omitido: este equipo no tiene notify-send"},
  };
  for (const auto& c : cases) {
    // The guards live for one pass of the loop, so a changed PATH or bus address is not meant to
    // carry over into the next case.
    std::optional<EnvGuard> path, bus;
    if (c.path) path.emplace("PATH", *c.path);
    if (c.bus) bus.emplace("DBUS_SESSION_BUS_ADDRESS", *c.bus);
    std::vector<std::string> logs;
    int clicks = 0;
    showDesktop("Orvelo: 1 documento nuevo en 1 cuenta", "",
                {[&] { ++clicks; }, [&](std::string l) { logs.push_back(std::move(l)); }});
    // Comparing the whole list fails on a second log line as well as on a wrong one.
    EXPECT_EQ(logs, std::vector<std::string>{c.want});
    EXPECT_EQ(clicks, 0);
  }
}

}  // namespace
}  // namespace orvelo::notify
