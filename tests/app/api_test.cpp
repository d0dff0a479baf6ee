// The local API over real HTTP: a server on an ephemeral loopback port with the program's
// route table, a settings file in a fresh folder, and the fake portal where a job needs one.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app.hpp"
#include "app/folder_chooser.hpp"
#include "app/listener.hpp"
#include "app/page_texts.hpp"
#include "app/routes.hpp"
#include "base/path_text.hpp"
#include "base/secret.hpp"
#include "base/system_text.hpp"
#include "job/job.hpp"
#include "store/store.hpp"
#include "tests/app/api_fixture.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/temp_dir.hpp"
#include "update/update.hpp"

namespace orvelo::app {
namespace {

using namespace api_fixture;

// Requests go through cli_, whose default headers carry the marker and the key; without them the
// guard answers 403 to this route too, as the hand-over test shows.
TEST_F(Api, VersionAnswersEveryMethod) {
  // Each method is wrapped in a Call, so one loop can hold all of them to the same status, body
  // and content type.
  const std::vector<Call> calls = {
      [](httplib::Client& c) { return c.Get("/api/version"); },
      [](httplib::Client& c) { return c.Post("/api/version"); },
      [](httplib::Client& c) { return c.Put("/api/version", "", "text/plain"); },
      [](httplib::Client& c) { return c.Delete("/api/version"); },
      [](httplib::Client& c) { return c.Patch("/api/version", "", "text/plain"); },
      [](httplib::Client& c) { return c.Options("/api/version"); },
  };
  for (const auto& call : calls) {
    auto r = call(*cli_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"version\":\"16\"}\n");
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  }
}

TEST_F(Api, QuitAnswersThenExitsAfter300ms) {
  // The fake clock has to be in place before the request, so that the pause before the exit is
  // recorded by it and not slept for real.
  FakeClock clock;
  auto done = exited_.get_future();
  expectOk(post("/api/quit", ""));
  // The exit comes on the server's side after the answer has gone out, so the test waits for the
  // promise before it looks at the recorded pauses. The ten seconds are real time and only bound a
  // failure.
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_THAT(clock.sleeps(), ::testing::Contains(base::milliseconds(300)));
}

TEST_F(Api, StatusBeforeAnyJobAndRefreshesLastPoll) {
  FakeClock clock;
  {
    // The request is handled on a server thread, so lastPoll is touched under statusMu here and
    // again below.
    std::lock_guard lock(job::statusMu);
    // Starting from the zero time point means that the later match with the clock can only come
    // from the request itself.
    job::lastPoll = base::TimePoint{};
  }
  auto r = cli_->Get("/api/status");
  ASSERT_TRUE(r);
  // The whole body is compared, so the order of the members counts as well as their values. A log
  // without lines is written as null, not as an empty list.
  EXPECT_EQ(r->body, std::string(R"({"running":false,"phase":"","done":0,"total":0,"log":null,)") +
                         R"("result":"","error":"","down":"","version":"16","update":)" +
                         kNoUpdate + R"(,"avance":0})" + "\n");
  std::lock_guard lock(job::statusMu);
  // The match is exact, which holds because the fake clock stands still between the request and
  // this check.
  EXPECT_EQ(job::lastPoll, clock.now());
}

TEST_F(Api, StatusCopiesTheJobStatusWithHtmlCharactersEscaped) {
  // Running is set by hand, with no job behind it. The status is shared by the whole process, and
  // the test's last line has to clear it again: otherwise TearDown would poll for its full 3000
  // rounds of 10 ms, about 30 seconds.
  job::setStatus([](job::Status& s) {
    s.Running = true;
    s.Phase = "Aviso <1> & 2";
    s.Done = 3;
    s.Total = 7;
    job::logLine(s, "✔ a");
    job::logLine(s, "✖ b");
    s.Result = "r\nok";
    s.Error = "e";
    s.Down = "d";
  });
  auto r = cli_->Get("/api/status");
  ASSERT_TRUE(r);
  EXPECT_THAT(r->body,
              HasSubstr(R"({"running":true,"phase":"Aviso \u003c1\u003e \u0026 2","done":3,)"
                        R"("total":7,"log":["✖ b","✔ a"],"result":"r\nok","error":"e",)"
                        R"("down":"d","version":"16","update":{)"));
  job::setStatus([](job::Status& s) { s.Running = false; });
}

TEST_F(Api, StatusLogKeepsTheNewest200Lines) {
  job::setStatus([](job::Status& s) {
    for (int i = 1; i <= 201; ++i) job::logLine(s, "• " + std::to_string(i));
  });
  auto r = cli_->Get("/api/status");
  ASSERT_TRUE(r);
  auto log = nlohmann::json::parse(r->body).at("log");
  ASSERT_EQ(log.size(), 200u);
  EXPECT_EQ(log.front(), "• 201");
  EXPECT_EQ(log.back(), "• 2");
}

TEST_F(Api, StateWithoutAccountsIsNull) {
  ASSERT_TRUE(st_->update([](store::Config& c) {
                   c.Folder = "C:\\Avisos <CNBV>";
                   c.Extract = true;
                 })
                  .ok());
  auto r = cli_->Get("/api/state");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  // Empty lists are written as null throughout, and a plan never configured still shows its
  // defaults, such as port 587 with starttls. The "chooser" member depends on the machine running
  // the test, so its expected value is asked of folderChooserAvailable().
  EXPECT_EQ(r->body,
            "{\"accounts\":null,\"extract\":true,\"folder\":\"C:\\\\Avisos \\u003cCNBV\\u003e\","
            "\"version\":\"16\",\"chooser\":" +
                std::string(folderChooserAvailable() ? "true" : "false") +
                ",\"programa\":{\"on\":false,\"times\":null,\"days\":null,\"accounts\":null,"
                "\"extract\":false,\"notifyManual\":false,\"mail\":{\"on\":false,\"server\":\"\","
                "\"port\":587,\"security\":\"starttls\",\"user\":\"\",\"passSet\":false,"
                "\"from\":\"\",\"to\":null,\"attach\":false},\"registered\":false,"
                "\"registerError\":\"\",\"next\":\"\",\"lastRun\":\"\",\"lastResult\":\"\","
                "\"missingAccounts\":null,\"accountsProblem\":\"\"},"
                "\"configProblem\":\"\"}\n");
}

// The plan is saved and registered through the system scheduler (stand-ins on PATH: no user
// service manager, a crontab kept in a file); a refusal saves nothing.
TEST_F(Api, StateListsAccountViewsInOrderWithoutPassword) {
  auto a = addAccount("Caja Uno", "usuario1", "secreta");
  auto b = addAccount("Caja Dos", "usuario2", "otra");
  // These values feed computed members of the view: a last run on 2026-03-10 gives a NextSince
  // three days earlier, 2026-03-07, and the three known IDs appear only as the count 3.
  a.edit([&](store::Account& x) {
    x.LastRun = "2026-03-10";
    x.KnownIDs = {"1", "2", "3"};
    x.Casfim = "123";
    x.Razon = "Caja Uno, S.C.";
  });
  auto r = cli_->Get("/api/state");
  ASSERT_TRUE(r);
  // The expected text runs on into the second account up to its name, which proves that accounts
  // are listed in the order they were added.
  EXPECT_THAT(r->body, HasSubstr("{\"accounts\":[{\"ID\":\"" + a->ID +
                                 "\",\"Name\":\"Caja Uno\",\"User\":\"usuario1\","
                                 "\"LastRun\":\"2026-03-10\",\"NextSince\":\"2026-03-07\","
                                 "\"Known\":3,\"Casfim\":\"123\",\"Razon\":\"Caja Uno, S.C.\","
                                 "\"Cartera\":\"\",\"Cruce\":null,\"LoginError\":\"\"},"
                                 "{\"ID\":\"" +
                                 b->ID + "\",\"Name\":\"Caja Dos\""));
  // Every text contains the empty string, so with an empty PassEnc the next check would fail for a
  // misleading reason.
  ASSERT_FALSE(a->PassEnc.empty());
  EXPECT_THAT(r->body, Not(HasSubstr(a->PassEnc)));
  // The missing closing quote is deliberate: it rules out any member whose name begins with Pass,
  // PassEnc included. The plan's own "passSet" begins with a small letter and does not match.
  EXPECT_THAT(r->body, Not(HasSubstr("\"Pass")));
}

TEST_F(Api, AddAccountTrimsReadsMembersInAnyCaseAndIgnoresRequestedID) {
  // The body mixes "id", "NAME" and "user" to show that the case of member names does not matter.
  // Its ID belongs to no account, so the request adds one under an ID the program makes itself, 12
  // characters long.
  expectOk(post("/api/account",
                R"({"id":"ffffffffffff","NAME":"  Caja Norte  ","user":" ana ","pass":"p1"})"));
  // Reading the file back through a second store shows that the change reached the disk and not
  // just the memory of st_.
  auto saved = reread();
  ASSERT_EQ(saved->config().Accounts.size(), 1u);
  const store::Account a = saved->config().Accounts[0];
  EXPECT_EQ(a.Name, "Caja Norte");
  EXPECT_EQ(a.User, "ana");
  EXPECT_NE(a.ID, "ffffffffffff");
  EXPECT_EQ(a.ID.size(), 12u);
  EXPECT_EQ(store::decryptPass(a.PassEnc), "p1");
}

TEST_F(Api, AccountRefusals) {
  // Name and user are checked before the password, so a body that is empty or not JSON gets the
  // first refusal. Blanks and tabs count as missing. In the last case a number in Pass is no
  // password, and an ID that matches no account does not excuse its absence.
  struct Case {
    const char* body;
    const char* text;
  } cases[] = {
      {R"({"Name":"   ","User":"ana","Pass":"x"})", "Falta nombre o usuario"},
      {R"({"Name":"Caja","User":"\t","Pass":"x"})", "Falta nombre o usuario"},
      {"", "Falta nombre o usuario"},
      {"no es json", "Falta nombre o usuario"},
      {R"({"Name":"Caja","User":"ana"})", "Falta la contraseña"},
      {R"({"Name":"Caja","User":"ana","Pass":""})", "Falta la contraseña"},
      {R"({"ID":"000000000000","Name":"Caja","User":"ana","Pass":7})", "Falta la contraseña"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    expectPlainError(post("/api/account", c.body), 400, c.text);
  }
  // None of the refused bodies may have left an account behind, not even those with a valid name
  // and user.
  EXPECT_TRUE(reread()->config().Accounts.empty());
}

TEST_F(Api, EditKeepsPasswordAndEntityUnlessTheUserChanges) {
  auto a = addAccount("Caja", "Ana", "vieja");
  // The encrypted text is kept as it is, so the comparison after the edit shows that the stored
  // value was left alone, not merely that it still decrypts to the same password.
  const std::string oldPass = a->PassEnc;
  a.edit([&](store::Account& x) {
    x.Casfim = "42";
    x.Razon = "Caja, S.C.";
  });
  // A new name, and the same user in another letter case, keep everything else.
  expectOk(post("/api/account",
                R"({"ID":")" + a->ID + R"(","Name":"Caja Sur","User":" ANA ","Pass":""})"));
  // The user was sent as " ANA " for an account of "Ana". It is trimmed and compared without
  // regard to case, so it counts as the same portal user: the new spelling is stored, while the
  // empty password means that the old one stays.
  auto saved = reread();
  ASSERT_EQ(saved->config().Accounts.size(), 1u);
  EXPECT_EQ(saved->config().Accounts[0].Name, "Caja Sur");
  EXPECT_EQ(saved->config().Accounts[0].User, "ANA");
  EXPECT_EQ(saved->config().Accounts[0].PassEnc, oldPass);
  EXPECT_EQ(saved->config().Accounts[0].Casfim, "42");
  EXPECT_EQ(saved->config().Accounts[0].Razon, "Caja, S.C.");

  // Another portal user: the entity read for the old one is dropped, a new password taken.
  expectOk(post("/api/account",
                R"({"ID":")" + a->ID + R"(","Name":"Caja Sur","User":"beto","Pass":"nueva"})"));
  saved = reread();
  ASSERT_EQ(saved->config().Accounts.size(), 1u);
  EXPECT_EQ(saved->config().Accounts[0].User, "beto");
  // Casfim and Razon were tied to the former user, so they must be empty now; keeping them would
  // show one user's entity under another's account.
  EXPECT_EQ(saved->config().Accounts[0].Casfim, "");
  EXPECT_EQ(saved->config().Accounts[0].Razon, "");
  EXPECT_EQ(store::decryptPass(saved->config().Accounts[0].PassEnc), "nueva");
}

TEST_F(Api, DeleteRemovesOnlyTheMatchingAccount) {
  auto a = addAccount("Uno", "u1", "p");
  auto b = addAccount("Dos", "u2", "p");
  // The account to delete is named in the body of the DELETE request, not in its path.
  expectOk(cli_->Delete("/api/account", R"({"ID":")" + a->ID + R"("})", "application/json"));
  auto saved = reread();
  ASSERT_EQ(saved->config().Accounts.size(), 1u);
  EXPECT_EQ(saved->config().Accounts[0].ID, b->ID);

  // Nothing matches: the file is written again, unchanged.
  const std::string before = testing::slurp(configPath());
  // With the file gone, finding it again after the request proves that it was written, which
  // comparing contents alone could not show.
  fs::remove(configPath());
  expectOk(cli_->Delete("/api/account", R"({"ID":"nadie"})", "application/json"));
  EXPECT_EQ(testing::slurp(configPath()), before);

  // Another method with the same body is an edit, not a deletion.
  expectPlainError(post("/api/account", R"({"ID":")" + b->ID + R"("})"), 400,
                   "Falta nombre o usuario");
  EXPECT_EQ(reread()->config().Accounts.size(), 1u);
}

TEST_F(Api, ResetForgetsHistory) {
  auto a = addAccount("Uno", "u1", "p");
  // Only these two fields make up the history that a reset clears; the name checked below has to
  // survive it.
  a.edit([&](store::Account& x) {
    x.KnownIDs = {"5", "6"};
    x.LastRun = "2026-01-02";
  });
  expectOk(post("/api/reset", R"({"id":")" + a->ID + R"("})"));
  auto saved = reread();
  EXPECT_TRUE(saved->config().Accounts[0].KnownIDs.empty());
  EXPECT_EQ(saved->config().Accounts[0].LastRun, "");
  EXPECT_EQ(saved->config().Accounts[0].Name, "Uno");

  // An ID that matches nothing is still answered with ok and the settings are still written, so
  // the removed file must come back.
  fs::remove(configPath());
  expectOk(post("/api/reset", R"({"ID":"desconocido"})"));
  EXPECT_TRUE(fs::exists(configPath()));
}

TEST_F(Api, FolderIsTrimmedAndBlankChangesNothing) {
  const std::string before = st_->config().Folder;
  // A folder that is blank after trimming and a body that is not a JSON object both read as no
  // folder given. They are answered with ok, and the setting stays as it was.
  expectOk(post("/api/folder", R"({"Folder":"   "})"));
  expectOk(post("/api/folder", "[1,2]"));
  EXPECT_EQ(st_->config().Folder, before);
  const fs::path dest = tmp_.path() / "Avisos";
  // The body is built with the JSON library because a path may hold backslashes, which a
  // hand-written literal would leave unescaped. The member is in small letters and the path is
  // padded, so both the lookup and the trimming are exercised.
  expectOk(post("/api/folder", nlohmann::json{{"folder", "  " + dest.string() + "  "}}.dump()));
  EXPECT_EQ(reread()->config().Folder, dest.string());
}

TEST_F(Api, OpenCreatesTheDestination) {
  // Neither level exists yet, so the route has to create the parent as well as the folder itself.
  const fs::path dest = tmp_.path() / "nueva" / "carpeta";
  ASSERT_TRUE(st_->update([&](store::Config& c) { c.Folder = dest.string(); }).ok());
  // The folder in the body has no effect: what is created and opened is the destination held in
  // the store.
  expectOk(post("/api/open", "{\"Folder\":\"ignorada\"}"));
  EXPECT_TRUE(fs::is_directory(dest));
  // The fixture's openFolder only records the path, so no file manager appears during the test.
  EXPECT_EQ(opened(), std::vector<fs::path>{dest});
}

TEST_F(Api, DiagOpensTheAccountsDiagnosticsFolderOrTheDestination) {
  // Names are UTF-8 texts: the folder must be built from them as such, not in a code page.
  auto a = addAccount("Caja: Peña/Sur", "u1", "p");
  // An empty ID and an unknown one both fall back to this folder, which is why it is expected
  // twice at the end.
  const fs::path dest = st_->config().Folder;
  expectOk(post("/api/diag", R"({"ID":")" + a->ID + R"("})"));
  expectOk(post("/api/diag", R"({"ID":""})"));
  expectOk(post("/api/diag", R"({"ID":"otro"})"));
  // The account's name is "Caja: Peña/Sur". Its colon and slash cannot stay in a folder name on
  // every platform; the folder is called "Caja Peña Sur", with single spaces where they stood.
  const fs::path diag = dest / fs::path(u8"Caja Peña Sur") / "_diagnostico";
  EXPECT_TRUE(fs::is_directory(diag));
  EXPECT_EQ(opened(), (std::vector<fs::path>{diag, dest, dest}));
}

TEST_F(Api, DiagOpensTheFolderOfTheLastFailedSignIn) {
  testing::FakePortalConfig cfg;
  // The portal knows one user with one password. Both accounts below use that user, so it is the
  // wrong password alone that makes the second sign-in fail.
  cfg.accounts = {{"ana", "clave", "", ""}};
  FakePortal portal(cfg);
  // The server must be stopped before start() is called again: start() assigns a new thread to
  // thread_, and assigning over a std::thread that has not been joined ends the process. The store
  // lives on in st_, and start() makes a new client for the new port.
  stop();
  RouteOptions opts;
  opts.portalBase = portal.base();
  start(std::move(opts));
  auto good = addAccount("Caja Buena", "ana", "clave");
  auto bad = addAccount("Caja Mala", "ana", "equivocada");
  FakeClock clock;  // the job's pauses pass at once
  expectOk(
      post("/api/run", R"({"IDs":[")" + good->ID + R"(",")" + bad->ID + R"("],"Mode":"nuevos"})"));
  // The request is answered while the job goes on in the background, so the name of the failed
  // account can be read only once the job has ended.
  waitJobEnd();
  ASSERT_EQ(job::lastFailedLoginAccount(), "Caja Mala");
  // The page names the first ticked account; the failed sign-in's pages are what to open.
  expectOk(post("/api/diag", R"({"ID":")" + good->ID + R"("})"));
  EXPECT_EQ(opened(),
            std::vector<fs::path>{fs::path(st_->config().Folder) / "Caja Mala" / "_diagnostico"});
}

TEST_F(Api, RunWithoutAccountsEndsAtOnceAndStoresTheExtractChoice) {
  // With no accounts there is nothing to download, yet a job is still started and ends with a
  // result that counts 0 documents.
  expectOk(post("/api/run", R"({"IDs":[],"Mode":"nuevos","Since":"","Extract":true})"));
  waitJobEnd();
  job::Status s = job::snapshot();
  EXPECT_FALSE(s.Running);
  EXPECT_THAT(s.Result, HasSubstr("0 documento(s) descargado(s)"));
  EXPECT_TRUE(reread()->config().Extract);

  // A body that is not JSON reads as no accounts and Extract false. That value is stored like any
  // other, so it replaces the true saved by the first run.
  expectOk(post("/api/run", "no es json"));
  waitJobEnd();
  EXPECT_FALSE(reread()->config().Extract);
}

TEST_F(Api, RunWhileRunningIsRefusedAndLeavesTheStatus) {
  job::setStatus([](job::Status& s) {
    s.Running = true;
    s.Phase = "Descargando";
    job::logLine(s, "✔ uno");
  });
  // The refused request asks for Extract true. That the stored setting is still false afterwards
  // shows that the check for a running job comes before anything is saved.
  expectPlainError(post("/api/run", R"({"IDs":[],"Extract":true})"), 409,
                   "Ya hay una descarga en curso");
  job::Status s = job::snapshot();
  EXPECT_TRUE(s.Running);
  EXPECT_EQ(s.Phase, "Descargando");
  EXPECT_EQ(s.Log, std::vector<std::string>{"✔ uno"});
  EXPECT_FALSE(reread()->config().Extract);
  // Nothing else would clear the flag set by hand above, and TearDown waits for it to drop.
  job::setStatus([](job::Status& s2) { s2.Running = false; });
}

TEST_F(Api, TwoRunsAtOnceStartOneJob) {
  // The portal holds its first answer until both requests have been answered, so the job
  // cannot end between them.
  testing::FakePortalConfig cfg;
  cfg.accounts = {{"ana", "clave", "", ""}};
  FakePortal portal(cfg);
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // The hook runs on the portal's side for each request it receives. Returning nullopt after the
  // wait leaves the answer to the portal itself, so the sign-in then goes on as usual.
  portal.setHook([&](const testing::FakeRequest&) -> std::optional<testing::FakeResponse> {
    std::unique_lock lock(m);
    // wait_for gives up the mutex while it waits, so the test can set the flag. The 20 seconds
    // keep a failing test from hanging for ever.
    cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
    return std::nullopt;
  });
  stop();
  RouteOptions opts;
  opts.portalBase = portal.base();
  start(std::move(opts));
  auto a = addAccount("Caja", "ana", "clave");

  const std::string body = R"({"IDs":[")" + a->ID + R"("],"Mode":"nuevos"})";
  std::atomic<int> ok{0}, busy{0};
  // Each thread gets a client of its own, because a single httplib client sends its requests one
  // after another and the two runs would not compete. A request that fails to connect adds to
  // neither count, so the totals below would show it.
  auto one = [&] {
    auto c = client();
    auto r = c->Post("/api/run", body, "application/json");
    if (r && r->status == 200) ++ok;
    if (r && r->status == 409) ++busy;
  };
  std::thread t1(one), t2(one);
  t1.join();
  t2.join();
  EXPECT_EQ(ok.load(), 1);
  EXPECT_EQ(busy.load(), 1);
  {
    // The flag is set under the same mutex the hook tests it with; otherwise the notification
    // could fall between the hook's test and its wait, and be lost.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  waitJobEnd();
  EXPECT_FALSE(job::snapshot().Running);
  // The portal's own count confirms it from the other side: one job ran, and it signed in once.
  EXPECT_EQ(portal.logins(), 1);
}

TEST_F(Api, UpdateRefusals) {
  // A running job is checked first, which gives 409. Once it is cleared, the same action gets as
  // far as looking for a pending update, finds none because SetUp has reset it, and answers 500.
  job::setStatus([](job::Status& s) { s.Running = true; });
  expectPlainError(post("/api/update", R"({"Action":"apply"})"), 409,
                   "Espera a que termine la descarga en curso para actualizar.");
  job::setStatus([](job::Status& s) { s.Running = false; });
  expectPlainError(post("/api/update", R"({"action":"apply"})"), 500,
                   "no hay actualización disponible");
}

TEST_F(Api, UpdateCheckReadsTheManifestAndOtherActionsOnlyAnswer) {
  httplib::Server manifest;
  std::atomic<int> hits{0};
  manifest.Get("/manifest.json", [&](const httplib::Request&, httplib::Response& res) {
    // Counting the requests tells an action that fetches the manifest from one that only reports
    // the present state.
    ++hits;
    res.set_content(R"({"version":"1","archivo":"","sha256":"","firma":""})", "application/json");
  });
  // Binding comes before the thread starts, so the port is already known when the manifest's
  // address is put together.
  int mport = manifest.bind_to_any_port("127.0.0.1");
  std::thread mt([&] { manifest.listen_after_bind(); });
  waitRunning(manifest);
  stop();
  RouteOptions opts;
  opts.manifestURL = "http://127.0.0.1:" + std::to_string(mport) + "/manifest.json";
  start(std::move(opts));

  // An unknown action is answered with the state as it stands, and the manifest is not fetched.
  auto r = post("/api/update", R"({"Action":"otra"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, std::string(kNoUpdate) + "\n");
  EXPECT_EQ(hits.load(), 0);

  r = post("/api/update", R"({"Action":"check"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(hits.load(), 1);
  EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
  EXPECT_THAT(r->body, HasSubstr(R"("available":false)"));
  // The manifest offers version 1, older than the running 16, so nothing becomes available; the
  // check itself is still recorded, and "checked" is no longer empty.
  EXPECT_THAT(r->body, Not(HasSubstr(R"("checked":"")")));
  // stop() makes listen_after_bind() return, so the join can finish; a std::thread destroyed
  // without being joined would end the process.
  manifest.stop();
  mt.join();
}

TEST_F(Api, UpdateApplyInstallsThePendingUpdateOrAnswersItsFailure) {
  const std::string program = "programa nuevo";
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(program.data()),
                     program.size());
  std::string hex;
  // Two digits for each byte, with a leading zero where needed (a byte of 10 gives "0a", not "a"),
  // so the 32 bytes make 64 characters.
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);

  httplib::Server files;
  files.Get("/Orvelo.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(program, "application/octet-stream");
  });
  int fport = files.bind_to_any_port("127.0.0.1");
  std::thread ft([&] { files.listen_after_bind(); });
  waitRunning(files);

  // The update replaces whatever file installation.executable names, so it is pointed at this one
  // in the temporary folder and not at the test program.
  const fs::path exe = tmp_.path() / "bin" / "Orvelo.exe";
  testing::spit(exe, "programa viejo");
  std::vector<std::string> started;
  std::promise<void> updatedExit;
  stop();
  RouteOptions opts;
  opts.installation = update::processInstallation();
  opts.installation.executable = [exe] { return base::Result<fs::path>{exe, {}}; };
  // The new program is not launched: its file name and first argument are noted, and the empty
  // error reports that the start went well.
  opts.installation.start = [&](const fs::path& p, const std::vector<std::string>& args,
                                const fs::path&) {
    started.push_back(p.filename().string() + " " + args.at(0));
    return base::Error();
  };
  // This is the installation's own exit, separate from the one that start() puts in the route
  // options for /api/quit.
  opts.installation.exit = [&] { updatedExit.set_value(); };
  start(std::move(opts));
  FakeClock clock;

  // Puts an update in place as if a check had found it, without a manifest. The details and the
  // state shown to the page are set together under updateMu, as the server's threads use them too.
  auto pend = [&](const std::string& sha) {
    std::lock_guard lock(update::updateMu);
    update::pendingUpdate = update::updateInfo{
        "17", "http://127.0.0.1:" + std::to_string(fport) + "/Orvelo.exe", sha, "", "", ""};
    update::updState.Available = true;
    update::updState.Version = "17";
  };

  // A hash of the right length that does not belong to the served bytes: the download succeeds,
  // the comparison fails, and the old program must be left in place.
  pend(std::string(64, '0'));
  expectPlainError(post("/api/update", R"({"Action":"apply"})"), 500,
                   "el archivo descargado no coincide con la versión publicada; no se instaló");
  EXPECT_EQ(testing::slurp(exe), "programa viejo");

  pend(hex);
  auto r = post("/api/update", R"({"Action":"apply"})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_THAT(r->body, HasSubstr(R"("available":true,"version":"17")"));
  EXPECT_EQ(testing::slurp(exe), program);
  // Exactly one entry, so the refused attempt before this one did not start anything.
  EXPECT_EQ(started, std::vector<std::string>{"Orvelo.exe --actualizado"});
  EXPECT_EQ(updatedExit.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  files.stop();
  ft.join();
}

TEST_F(Api, ImagesAreServedByTheirLastPathElement) {
  // Only the part after the last slash picks the image: the query "?v=2" is dropped, and the
  // folders in "/img/a/b/logo.png" are ignored.
  struct Case {
    const char* path;
    const char* file;
  } cases[] = {
      {"/img/logo.png", "logo.png"},
      {"/img/bot.png", "bot.png"},
      {"/img/favicon.png?v=2", "favicon.png"},
      {"/img/a/b/logo.png", "logo.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = cli_->Get(c.path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(r->get_header_value("Cache-Control"), "max-age=86400");
    EXPECT_EQ(r->body, testing::slurp(fs::path(ORVELO_SOURCE_DIR) / "app/assets" / c.file));
  }
  // In turn: an empty name, an unknown one, a closing slash that leaves the last part empty, and a
  // name in capitals, which shows that case matters.
  for (const char* path : {"/img/", "/img/otra.png", "/img/logo.png/", "/img/LOGO.png"}) {
    SCOPED_TRACE(path);
    expectPlainError(cli_->Get(path), 404, "404 page not found");
  }
}

TEST_F(Api, ThePageAnswersRootAndEveryUnmatchedPath) {
  // The served page is the source file after platformPage() has been applied, so the expected text
  // goes through the same function.
  const std::string page =
      platformPage(testing::slurp(fs::path(ORVELO_SOURCE_DIR) / "app/page/index.html"));
  // With the marker and the key sent by cli_, even an unknown path under /api/ gets the page with
  // 200, whatever the method. "/img" without its closing slash is not an image path and gets it
  // too.
  const std::vector<Call> calls = {
      [](httplib::Client& c) { return c.Get("/"); },
      [](httplib::Client& c) { return c.Get("/cualquier/cosa"); },
      [](httplib::Client& c) { return c.Post("/api/nada", "{}", "application/json"); },
      [](httplib::Client& c) { return c.Delete("/x"); },
      [](httplib::Client& c) { return c.Get("/img"); },
  };
  for (const auto& call : calls) {
    auto r = call(*cli_);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r->body, page);
  }
}

// Every API route, as another local user or a web page elsewhere would try it.
TEST_F(Api, EveryApiRouteNeedsTheMarkerAndTheKey) {
  // A real account gives the DELETE requests below something to remove, should one of them get
  // through.
  auto a = addAccount("Caja", "u1", "p");
  const std::string before = testing::slurp(configPath());
  // The last entry is not a route at all: the guard has to refuse by the path's beginning, before
  // the route table is consulted.
  const std::string routes[] = {
      "/api/state",          "/api/status",        "/api/update",        "/api/account",
      "/api/reset",          "/api/folder",        "/api/open",          "/api/version",
      "/api/quit",           "/api/diag",          "/api/run",           "/api/choose",
      "/api/cruce",          "/api/cruce/carpeta", "/api/cruce/detener", "/api/cruce/abrir",
      "/api/account/probar", "/api/nada"};
  // One body carries members for several routes at once, so a request let through by mistake would
  // leave a trace in the settings or in the fixture's records.
  const std::string body = R"({"ID":")" + a->ID + R"(","Folder":"/tmp","Action":"check"})";
  // Each case comes close to the right headers but misses in one way. The key depends on the port
  // as well as on the secret, so one made for port_ + 1 is refused here.
  struct Case {
    const char* what;
    httplib::Headers headers;
  } cases[] = {
      {"nothing", {}},
      {"marker only", {{"X-App", kMarker}}},
      {"wrong key", {{"X-App", kMarker}, {"X-App-Key", std::string(64, '0')}}},
      {"the key of another port",
       {{"X-App", kMarker}, {"X-App-Key", apiKey({port_ + 1, secret_})}}},
      {"the secret itself", {{"X-App", kMarker}, {"X-App-Key", secret_}}},
      {"key without marker", {{"X-App-Key", apiKey(guard_)}}},
  };
  // cli_ would add the right marker and key to every request, so this test needs a client without
  // default headers.
  httplib::Client bare("127.0.0.1", port_);
  for (const auto& route : routes) {
    // 18 routes with 6 sets of headers and 2 methods make 216 requests, and each must be refused
    // with the same plain answer.
    for (const auto& c : cases) {
      SCOPED_TRACE(route + " with " + c.what);
      expectPlainError(bare.Post(route.c_str(), c.headers, body, "application/json"), 403,
                       "forbidden");
      expectPlainError(bare.Delete(route.c_str(), c.headers, body, "application/json"), 403,
                       "forbidden");
    }
  }
  EXPECT_EQ(testing::slurp(configPath()), before);
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(job::snapshot().Running);
  // A wait of zero only looks at the state: timeout means that the exit was not called.
  EXPECT_EQ(exited_.get_future().wait_for(std::chrono::milliseconds(0)),
            std::future_status::timeout);
  // The page and its images stay open to the browser: the key lives in the page's script.
  for (const char* path : {"/", "/img/logo.png"}) {
    auto r = bare.Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
  }
}

TEST_F(Api, TheHandOverRecognisesOnlyAnInstanceHoldingTheSecret) {
  // The probe is given the secret and checks that whoever holds the port can prove it knows it.
  // With a different secret, the same server is not recognised.
  Holder mine = probeHolder(port_, secret_);
  EXPECT_TRUE(mine.ours);
  EXPECT_EQ(mine.version, "16");
  EXPECT_FALSE(probeHolder(port_, base::randomHex(32)).ours);

  // The proof answers one challenge on one port and gives away neither secret nor key.
  httplib::Client bare("127.0.0.1", port_);
  const std::string challenge = base::randomHex(16);
  // This client sends neither marker nor key, so the answer is still 403, but the refusal carries
  // the proof for the challenge in a header.
  auto r = bare.Get("/api/version", {{"X-App-Challenge", challenge}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  const std::string proof = r->get_header_value("X-App-Proof");
  EXPECT_EQ(proof.size(), 64u);
  // The proof and the key both come from the secret, so they must differ: otherwise anyone could
  // obtain the key by asking for a proof.
  EXPECT_NE(proof, apiKey(guard_));
  EXPECT_NE(proof, secret_);
  EXPECT_EQ(r->body.find(secret_), std::string::npos);
  // Challenges that are not 32 lower-case hexadecimal digits (which could spell the key's
  // own label) get no proof at all.
  for (const std::string& bad :
       std::vector<std::string>{"key", "", std::string(32, 'A'), challenge + "0", "proof:x"}) {
    // The list covers words of the wrong form, an empty value, 32 characters in capitals, and a
    // good challenge with one digit too many, 33 in all.
    r = bare.Get("/api/version", {{"X-App-Challenge", bad}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_header("X-App-Proof")) << bad;
  }
}

TEST_F(Api, BodiesAndFieldsAreBoundedWithSpanishRefusals) {
  const std::string before = testing::slurp(configPath());
  // More than 100 KB is refused for the size of the whole body, with 413. The folder's own limit
  // of 1000 characters would have given 400, so the status shows which check came first.
  expectPlainError(post("/api/folder", R"({"Folder":")" + std::string(100 * 1024, 'a') + R"("})"),
                   413, "La petición es demasiado grande.");
  // Repeats a text and not a single char, because "ñ" takes two bytes in UTF-8: 201 of them are
  // 402 bytes but 201 characters.
  auto many = [](const char* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Each text is one character over its limit: 201 for 200, 513 for 512, and for the folder a
  // slash plus 1000 letters, which makes 1001.
  struct Case {
    std::string route, body, refusal;
  } cases[] = {
      {"/api/account", R"({"Name":")" + many("ñ", 201) + R"(","User":"u","Pass":"p"})",
       "El nombre es demasiado largo (máximo 200 caracteres)."},
      {"/api/account", R"({"Name":"n","User":")" + many("u", 201) + R"(","Pass":"p"})",
       "El usuario es demasiado largo (máximo 200 caracteres)."},
      {"/api/account", R"({"Name":"n","User":"u","Pass":")" + many("p", 513) + R"("})",
       "La contraseña es demasiado larga (máximo 512 caracteres)."},
      {"/api/folder", R"({"Folder":"/)" + many("d", 1000) + R"("})",
       "La ruta de la carpeta es demasiado larga (máximo 1000 caracteres)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    expectPlainError(post(c.route, c.body), 400, c.refusal);
  }
  EXPECT_EQ(testing::slurp(configPath()), before);
  // At the limit, counted in characters, not bytes.
  expectOk(post("/api/account", R"({"Name":")" + many("ñ", 200) + R"(","User":"u","Pass":"p"})"));
}

TEST_F(Api, FolderIsProvedWritableBeforeItIsSaved) {
  const fs::path base = tmp_.path() / "f";
  fs::create_directories(base / "mine");
  testing::spit(base / "archivo", "x");
  // Neither "nueva" nor "sub" exists, so the route has to make both; the helper also checks that
  // the folder is left empty after the proof of writing.
  expectFolderAnswer(base / "nueva" / "sub", "");
  expectFolderAnswer(base / "mine", "");
  expectFolderAnswer(base / "archivo",
                     "No se puede usar esa carpeta: ya existe un archivo con ese nombre.");
}

// A folder the system cannot make is refused with the system's reason in Spanish.
TEST_F(Api, FolderThatCannotBeMadeSaysWhy) {
  const fs::path base = tmp_.path() / "f";
  testing::spit(base / "archivo", "x");
  // The parent is a plain file, so the system refuses to make a folder below it. This differs from
  // naming the file itself, which has its own message.
  expectFolderAnswer(base / "archivo" / "sub",
                     "No se puede usar esa carpeta: no se pudo crear (no es una carpeta).");
  // A single name of 300 characters is more than common file systems accept (255), yet far below
  // the route's own limit of 1000 for the path, so the refusal comes from the system and not from
  // the length check.
  expectFolderAnswer(
      base / std::string(300, 'n'),
      "No se puede usar esa carpeta: no se pudo crear (el nombre es demasiado largo).");
}

}  // namespace
}  // namespace orvelo::app
