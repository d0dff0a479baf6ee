// The job cases that need POSIX helpers: the mail server and session bus the notify tests
// start as POSIX children.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "job/job.hpp"
#include "tests/job/job_fixture.hpp"
#include "tests/notify/child.hpp"

namespace orvelo::job {
namespace {

using namespace fixture;

constexpr const char* kPython = "/usr/bin/python3";

// Makes a folder refuse new entries, even to root (who ignores permission bits), as a
// folder the officer's system locked does: every creation there fails with EPERM.
bool setImmutable(const fs::path& dir, bool on) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}
constexpr const char* kMailPass = "s3cr3t-Contraseña";

// The mail server of the e-mail tests on an ephemeral port, its messages kept as files.
class ScheduledRun : public JobRun {
 protected:
  void SetUp() override {
    JobRun::SetUp();
    if (system((std::string(kPython) + " -c 'import aiosmtpd' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "python3-aiosmtpd is not installed";
    inbox_ = tmp_.path() / "inbox";
    fs::create_directories(inbox_);
    server_.emplace(std::vector<std::string>{kPython,
                                             testing::dataPath("notify/smtp_server.py").string(),
                                             inbox_.string(), "oficial@banco.mx", kMailPass});
    ASSERT_EQ(server_->ready().rfind("PORT ", 0), 0u) << server_->ready();
    notify::AfterRun hooks;
    hooks.mail.caFile = testing::dataPath("notify/cert.pem").string();
    hooks.mail.unprotect = [](std::string_view stored) { return store::decryptPass(stored); };
    setAfterRun(hooks);

    plan::Programa p;
    p.On = true;
    p.Times = {"09:00"};
    p.Days = {1, 2, 3, 4, 5};
    p.Extract = true;
    p.Mail.On = true;
    p.Mail.Server = "127.0.0.1";
    p.Mail.Port = std::stoi(server_->ready().substr(5));
    p.Mail.User = "oficial@banco.mx";
    p.Mail.PassEnc = store::encryptPass(kMailPass);
    p.Mail.From = "orvelo@banco.mx";
    p.Mail.To = {"cumplimiento@banco.mx"};
    ASSERT_TRUE(store_->update([&](store::Config& c) { c.Programa = p; }).ok());
  }
  void TearDown() override { setAfterRun({{{}, store::decryptPass}, {}}); }

  // The subject and text of every message received, as a mail program reads them.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    // Messages are numbered from 1 and the first missing number ends the list, so a gap would hide
    // whatever comes after it.
    for (int i = 1;; ++i) {
      fs::path eml = inbox_ / ("message" + std::to_string(i) + ".eml"), text = eml;
      if (!fs::exists(eml)) return out;
      text.replace_extension(".txt");
      testing::Child reader(
          {kPython, "-c",
           "import email,email.policy,sys;"
           "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default);"
           "open(sys.argv[2],'w',encoding='utf-8').write(m['subject']+'\\n'+"
           "m.get_body().get_content());print('ok')",
           eml.string(), text.string()});
      // The child prints ok only after its write statement, whose unnamed file object CPython
      // closes at once, so the text is complete when slurp reads it.
      EXPECT_EQ(reader.ready(), "ok");
      out.push_back(slurp(text));
    }
  }

  fs::path inbox_;
  // Optional because the server can start only after the skip check and once the inbox exists. As
  // a member of the derived class it is destroyed before the base's tmp_, which holds the inbox.
  std::optional<testing::Child> server_;
};

TEST_F(ScheduledRun, MailsTheReportAndRecordsItsResult) {
  FakePortal portal(lettersPortal());
  auto ana = anaScreeningCustomers();

  runJob(*store_, portal.base(), {{ana->ID}, "nuevos", "", true, true});
  Status s = snapshot();
  EXPECT_EQ(s.Error, "");

  auto mails = received();
  ASSERT_EQ(mails.size(), 1u);
  for (const char* part : {"Descarga programada", "Oficio 2 — Lista de Personas Bloqueadas",
                           "RUIZ TAPIA IVÁN — Quitar (oficio 214/G/74985/2023; RFC RUTI4511032Y7",
                           "Coincidencia probable: Ricardo Rojas Ibanez — RICARDO ROJAS IBÁÑEZ",
                           "Homónimo: Galindo Vazquez Xochitl — GALINDO VÁZQUEZ XÓCHITL"}) {
    EXPECT_NE(mails[0].find(part), std::string::npos) << part << "\n" << mails[0];
  }
  EXPECT_EQ(mails[0].find(kMailPass), std::string::npos);

  // The plan's state: when the scheduled run began and what it gave, kept in the file.
  auto saved = store::LoadStoreFrom(store_->path());
  EXPECT_EQ(saved->config().Programa.LastRun, plan::formatLocal(base::localTime(kStart)));
  EXPECT_EQ(saved->config().Programa.LastResult, s.Result);
}

TEST_F(ScheduledRun, RefusedMailIsAProblemLineNeverAFailedRun) {
  FakePortal portal(lettersPortal());
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  ASSERT_TRUE(store_
                  ->update([](store::Config& c) {
                    c.Programa.Mail.PassEnc = store::encryptPass("equivocada");
                  })
                  .ok());
  const std::string refused =
      "Correo: no se pudo enviar el correo: el servidor de correo rechazó el usuario o la "
      "contraseña";

  // From the page the plan tells nothing of its own, but the e-mail goes after any run.
  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result, "Listo: 3 documento(s) descargado(s).");
  EXPECT_EQ(s.Error, refused);
  EXPECT_EQ(store_->config().Programa.LastRun, "");

  portal.update([](FakePortalConfig& c) {
    c.notices.push_back(notice("97", "Circular general", dmy(localToday()), {pdf("Otra")}));
  });
  runJob(*store_, portal.base(), {{ana->ID}, "nuevos", "", false, true});
  s = snapshot();
  EXPECT_EQ(s.Result, "Listo: 1 documento(s) descargado(s).");
  EXPECT_EQ(s.Error, refused);
  EXPECT_EQ(store_->config().Programa.LastResult, s.Result + "\n" + refused);
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(ana->KnownIDs, (std::vector<std::string>{"95", "96", "97"}));
}

// An account folder that refuses new files: the sentence points at no file that was not
// written, each problem line names the file the officer would look for and says why in
// Spanish, and the account keeps the figures of its last screening beside the warning.
TEST_F(JobRun, LockedAccountFolderIsNeverReportedAsWritten) {
  FakePortal portal(lettersPortal());
  auto ana = anaScreeningCustomers();
  Status good = run(portal, {ana->ID}, "nuevos", "", true);
  ASSERT_EQ(good.Error, "");
  const auto before = lastScreening(*ana);
  ASSERT_TRUE(before && !before->file.empty());

  clock_.advance(chr::minutes(1));
  // A changed customer key gives a screening that has something new to write.
  std::string changed = kCustomers;
  changed.replace(changed.find("C-002"), 5, "C-020");
  spit(customersFile(), changed);
  const fs::path folder = accountDir("Ana");
  ASSERT_TRUE(setImmutable(folder, true)) << "the test needs a file system with chattr +i";
  setStatus([](Status& st) { st = freshStatus(); });
  Status s = run(portal, {ana->ID}, "todo", iso(localToday()), true);
  setImmutable(folder, false);

  EXPECT_EQ(s.Result, "Listo: 0 documento(s) descargado(s), 3 ya existían.");
  const std::string why = ": el sistema no permite esta operación";
  const std::string at = folder.string() + "/";
  std::vector<std::string> lines;
  std::istringstream problems(s.Error);
  for (std::string line; std::getline(problems, line);) lines.push_back(line);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "Ana: no se pudo escribir el extracto de oficios: no se pudo guardar " + at +
                    "Extracto de oficios " + stamp() + ".csv" + why +
                    "; no se pudo actualizar el extracto acumulado (se dejó como estaba): no se "
                    "pudo guardar " +
                    at + "Extracto de oficios (acumulado).csv" + why,
                "Ana: " + lastScreening(*ana)->problem,
                "Ana: no se pudo guardar " + at + "Bitacora " + stamp() + ".csv" + why}));
  EXPECT_EQ(s.Error.find(".tmp-"), std::string::npos);
  EXPECT_NE(lastScreening(*ana)->problem.find(why), std::string::npos);
  EXPECT_FALSE(hasLine(s, "✔ Extracto de oficios: 5 registro(s)"));
  const auto after = lastScreening(*ana);
  EXPECT_EQ(after->counts, before->counts);
  EXPECT_EQ(after->file, before->file);
  EXPECT_EQ(logsOf("Ana").size(), 1u);
}

// A scheduled run tells the desktop what it brought, over a session bus of the test's own
// with a stand-in notification service that records what it is shown and clicks it.
TEST_F(JobRun, ScheduledRunNotifiesTheDesktopAndAClickOpensThePage) {
  ASSERT_EQ(system("command -v dbus-daemon >/dev/null && "
                   "/usr/bin/python3 -c 'import dbus, gi' 2>/dev/null"),
            0)
      << "dbus-daemon or python3-dbus is missing (scripts/install-deps.sh --test)";
  testing::Child bus({"dbus-daemon", "--nofork", "--print-address=1",
                      "--config-file=" + testing::dataPath("notify/session.conf").string()});
  ASSERT_FALSE(bus.ready().empty());
  testing::EnvGuard address("DBUS_SESSION_BUS_ADDRESS", bus.ready());
  const fs::path record = tmp_.path() / "notifications.jsonl";
  testing::Child service({"/usr/bin/python3", testing::dataPath("notify/notifications.py").string(),
                          record.string(), "click"});
  ASSERT_EQ(service.ready(), "READY");
  auto clicked = std::make_shared<std::promise<void>>();
  setAfterRun({{{}, store::decryptPass}, {[clicked] { clicked->set_value(); }, {}}});

  FakePortal portal(lettersPortal());
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  auto beto = addAccount("b00000000002", "Beto", "beto", "equivocada");
  cacheLetters(accountDir("Ana"));
  spit(tmp_.path() / "clientes.csv", kCustomers);
  ana.edit([&](store::Account& x) { x.Cartera = (tmp_.path() / "clientes.csv").string(); });
  runJob(*store_, portal.base(), {{ana->ID, beto->ID}, "nuevos", "", true, true});
  clicked->get_future().get();  // the notification's own task reports the click
  setAfterRun({{{}, store::decryptPass}, {}});

  std::istringstream lines(slurp(record));
  std::vector<nlohmann::json> shown;
  for (std::string line; std::getline(lines, line);) shown.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["summary"],
            "Orvelo: 3 documentos nuevos en 1 cuenta; 3 coincidencias con la cartera; no se pudo "
            "entrar con la cuenta Beto");
  EXPECT_EQ(shown[0]["body"], snapshot().Result);
}

}  // namespace
}  // namespace orvelo::job
