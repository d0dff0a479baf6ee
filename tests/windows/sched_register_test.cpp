// The scheduled start registered with the Task Scheduler through the system's own
// schtasks.exe: created, changed and removed, with the program's and the data folder's
// paths holding what Windows paths hold, and a refusal given back as a Spanish reason, also
// to the page.
#include <gtest/gtest.h>
// httplib brings winsock2.h, which must come before windows.h.
#include <httplib.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/listener.hpp"
#include "base/path_text.hpp"
#include "schedule/schedule.hpp"
#include "store/store.hpp"
#include "tests/schedule/plans.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::plan::Programa;
using orvelo::schedule::Host;
using orvelo::schedule::registerPlan;
using orvelo::schedule::test::has;
using orvelo::schedule::test::workdays;
using orvelo::testing::TempDir;

// Where the Task Scheduler keeps the task's definition (readable here, in Wine's prefix).
fs::path storedTask() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  return fs::path(std::wstring(dir, n)) / L"Tasks" / pathFromText(orvelo::schedule::kTaskName);
}

// The stored definition as UTF-8 text, whatever its encoding.
std::string storedXml() {
  std::string raw = orvelo::testing::slurp(storedTask());
  if (raw.size() >= 2 && raw[0] == '\xFF' && raw[1] == '\xFE') {
    std::wstring wide((raw.size() - 2) / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
      wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(raw[2 + 2 * i]) |
                                     static_cast<unsigned char>(raw[3 + 2 * i]) << 8);
    return pathText(fs::path(wide));
  }
  return raw;
}

class TaskRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Accents, ñ, spaces, &, % and an apostrophe, in both the program's and the data
    // folder's path.
    const fs::path odd = t_.path() / pathFromText("José Ñúñez & 100% l'Orvelo");
    host_.exe = odd / "Orvelo.exe";
    host_.dataDir = odd / pathFromText("Datos de Peña") / "Tandril";
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(storedTask(), ec);
    Programa off;
    orvelo::base::ignoreError(registerPlan(off, host_));
  }

  TempDir t_;
  Host host_;
};

// Wine's Task Scheduler keeps only a definition's description and settings (its triggers
// and actions are not read), so what it stored shows that our definition reached it whole
// through the data folder's path; the definition's own text is checked in
// tests/schedule/registration_test.cpp.
bool ours(const std::string& xml) {
  return has(xml,
             "<Description>Orvelo: descarga los avisos nuevos del portal de la CNBV."
             "</Description>") &&
         has(xml, "<StartWhenAvailable>true</StartWhenAvailable>") &&
         has(xml, "<ExecutionTimeLimit>PT0S</ExecutionTimeLimit>") &&
         has(xml, "<DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>");
}

TEST_F(TaskRegistration, CreatedChangedAndRemovedWithEveryPathIntact) {
  ASSERT_TRUE(registerPlan(workdays(), host_).ok());
  EXPECT_TRUE(ours(storedXml())) << storedXml();
  // The definition handed over is not left behind in the data folder.
  EXPECT_TRUE(fs::is_directory(host_.dataDir));
  EXPECT_FALSE(fs::exists(host_.dataDir / "programa.xml"));

  // A change replaces the stored task whole.
  orvelo::testing::spit(storedTask(), "<Task/>");
  Programa changed = workdays();
  changed.Times = {"10:45"};
  ASSERT_TRUE(registerPlan(changed, host_).ok());
  EXPECT_TRUE(ours(storedXml())) << storedXml();

  Programa off = changed;
  off.On = false;
  ASSERT_TRUE(registerPlan(off, host_).ok());
  EXPECT_FALSE(fs::exists(storedTask()));
}

TEST_F(TaskRegistration, RefusalIsTheSpanishReason) {
  // Something that is not a task stands where the task would be stored.
  fs::create_directories(storedTask());
  orvelo::base::Error err = registerPlan(workdays(), host_);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.message().rfind(
                "no se pudo registrar la descarga programada (schtasks /Create terminó con el "
                "código ",
                0),
            0u)
      << err.message();
  EXPECT_FALSE(fs::exists(host_.dataDir / "programa.xml"));
}

// Saved from the page, the plan is kept whatever the scheduler says, and the page is told
// whether the system holds it and, when not, why in Spanish.
TEST_F(TaskRegistration, ThePageSeesWhetherThePlanIsRegistered) {
  auto st = orvelo::store::LoadStoreFrom(t_.path() / "config.json");
  orvelo::app::LocalServer svr;
  ASSERT_TRUE(svr.bindLoopback(0));
  const orvelo::app::Guard guard{svr.port(), "secreto de la prueba"};
  orvelo::app::RouteOptions opts;
  opts.scheduleHost = host_;
  orvelo::app::setupServer(svr, *st, guard, std::move(opts));
  std::thread serving([&] { svr.serve(); });
  httplib::Client c("127.0.0.1", svr.port());
  c.set_read_timeout(60, 0);
  c.set_default_headers(
      {{"X-App", orvelo::app::kMarker}, {"X-App-Key", orvelo::app::apiKey(guard)}});

  struct Case {
    const char* what;
    const char* body;
    bool blocked;  // something that is not a task stands where the task would be stored
    std::string state;
  } cases[] = {
      {"refused", R"({"on":true,"times":["09:00"],"days":[1,2,3,4,5]})", true,
       R"("registered":false,"registerError":"no se pudo registrar la descarga programada )"
       R"((schtasks /Create terminó con el código )"},
      {"registered", R"({"on":true})", false, R"("registered":true,"registerError":"")"},
      {"removed", R"({"on":false})", false, R"("registered":false,"registerError":"")"},
  };
  for (const Case& k : cases) {
    if (k.blocked) fs::create_directories(storedTask());
    auto r = c.Post("/api/programa", k.body, "application/json");
    if (k.blocked) fs::remove_all(storedTask());
    ASSERT_TRUE(r) << k.what;
    EXPECT_EQ(r->status, 200) << k.what;
    EXPECT_TRUE(has(r->body, k.state)) << k.what << "\n" << r->body;
    // What was asked is saved either way.
    auto saved = orvelo::store::LoadStoreFrom(t_.path() / "config.json");
    EXPECT_EQ(saved->config().Programa.On, std::string(k.what) != "removed") << k.what;
    EXPECT_EQ(saved->config().Programa.Times, std::vector<std::string>{"09:00"}) << k.what;
  }
  EXPECT_FALSE(fs::exists(storedTask()));
  svr.stopServing();
  serving.join();
}

}  // namespace
