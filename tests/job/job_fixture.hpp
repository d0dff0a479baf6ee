// The job tests' account store, fake portal helpers and shared letters, used by the suite
// every platform builds and by the cases that need POSIX helpers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/path_text.hpp"
#include "job/job.hpp"
#include "job/layout.hpp"
#include "job/status.hpp"
#include "portal/portal.hpp"
#include "store/store.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/stored_account.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::job::fixture {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using namespace std::chrono_literals;
using testing::FakeClock;
using testing::FakeDocument;
using testing::FakeFault;
using testing::FakeNotice;
using testing::FakePortal;
using testing::FakePortalConfig;
using testing::FakeRequest;
using testing::FakeResponse;
using testing::samplePDF;
using testing::slurp;
using testing::spit;

// Noon UTC keeps the local date at 12 March 2026 in zones from UTC-12 up to just short of UTC+12,
// so the day the tests see hardly depends on the machine's time zone.
inline const base::TimePoint kStart = chr::sys_days{chr::year{2026} / 3 / 12} + 12h;
inline const std::string kShortAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
inline const std::string kDown503 =
    "El portal de la CNBV no está respondiendo (error 503 del servidor). No es un problema de "
    "Orvelo ni de tu cuenta: espera un rato e intenta de nuevo.";

// Takes the date from base::now(), so call it inside a test, once the fixture's clock_ is set. The
// sys_days holds the local calendar date as plain year, month and day, not the UTC instant of
// local midnight.
inline chr::sys_days localToday() {
  base::LocalTime t = base::localTime(base::now());
  return chr::sys_days{chr::year{t.year} / t.month / t.day};
}

inline std::string iso(chr::sys_days d) {
  chr::year_month_day ymd{d};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// The portal writes dates as day/month/year.
inline std::string dmy(chr::sys_days d) {
  // Cuts the fixed-width ISO text: "2026-03-12" gives "12", "03" and "2026", joined as
  // "12/03/2026". The offsets hold only for four-digit years.
  std::string i = iso(d);
  return i.substr(8, 2) + "/" + i.substr(5, 2) + "/" + i.substr(0, 4);
}

inline FakeDocument doc(std::string name, std::string bytes, std::string type = "application/pdf") {
  FakeDocument d;
  d.name = std::move(name);
  d.bytes = std::move(bytes);
  d.contentType = std::move(type);
  return d;
}

inline FakeDocument pdf(std::string name) { return doc(std::move(name), samplePDF()); }

// The date is passed on unchanged, so callers give it in the portal's form through dmy(), while
// noticeDir() takes the ISO form of the same day.
inline FakeNotice notice(std::string id, std::string title, std::string date,
                         std::vector<FakeDocument> documents,
                         std::vector<std::string> accounts = {}) {
  FakeNotice n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.date = std::move(date);
  n.documents = std::move(documents);
  n.accounts = std::move(accounts);
  return n;
}

// Gives each test its own temporary folder, a clock starting at kStart and a store loaded from
// that folder. A test adds accounts, calls run() against a FakePortal, then checks the returned
// Status and the files under dest().
class JobRun : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = store::LoadStoreFrom(tmp_.path() / "config" / "config.json");
    base::ignoreError(store_->update([&](store::Config& c) { c.Folder = base::pathText(dest()); }));
    // The job's status lives outside the fixture, so it is reset here to keep one test's log and
    // errors out of the next.
    setStatus([](Status& s) { s = freshStatus(); });
  }

  // For a login to succeed, user and pass must match a pair in the fake portal's accounts; a wrong
  // pass is how a test gets a failed login. The name also decides the folder that accountDir()
  // returns.
  testing::StoredAccount addAccount(const std::string& id, const std::string& name,
                                    const std::string& user, const std::string& pass,
                                    const std::string& lastRun = "") {
    store::Account a;
    a.ID = id;
    a.Name = name;
    a.User = user;
    a.PassEnc = store::encryptPass(pass);
    a.LastRun = lastRun;
    return testing::addStored(*store_, std::move(a));
  }

  // Ana's account with its letters already read and a customer file to screen them against
  // (kCustomers, in the test's folder).
  testing::StoredAccount anaScreeningCustomers();
  fs::path customersFile() const { return tmp_.path() / "clientes.csv"; }

  // runJob has finished when it returns, so the snapshot is the final outcome. The last request
  // field keeps its default here; tests of scheduled runs call runJob directly to set it.
  Status run(const FakePortal& portal, std::vector<std::string> ids, std::string mode = "nuevos",
             std::string since = "", bool extract = false) {
    runJob(*store_, portal.base(), {std::move(ids), std::move(mode), std::move(since), extract});
    return snapshot();
  }

  fs::path dest() const { return tmp_.path() / "dest"; }
  fs::path accountDir(const std::string& name) const { return accountFolder(dest(), name); }
  fs::path noticeDir(const std::string& account, const std::string& isoDate,
                     const std::string& title, const std::string& id) const {
    return accountDir(account) / base::pathFromText(noticeFolderName(isoDate, title, id));
  }
  std::vector<fs::path> logsOf(const std::string& account) const {
    std::vector<fs::path> out;
    // With the error code, an account folder that can't be opened gives an empty list instead of
    // an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(accountDir(account), ec)) {
      if (e.path().filename().string().starts_with("Bitacora ")) out.push_back(e.path());
    }
    return out;
  }
  // Resolution is one minute, so two runs at the same clock time share a stamp; advance clock_ by
  // a minute to tell their files apart.
  std::string stamp() const {
    base::LocalTime t = base::localTime(base::now());
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    return buf;
  }

  // Declared first so that it is destroyed last, after the store whose file lies inside it.
  testing::TempDir tmp_;
  FakeClock clock_{kStart};
  std::unique_ptr<store::Store> store_;
};

// Matches a whole log line, not a part of one.
inline bool hasLine(const Status& s, const std::string& line) {
  return std::find(s.Log.begin(), s.Log.end(), line) != s.Log.end();
}

// Used both as the notice's title and in the cached texts' folder name, which must agree for a run
// to find the texts.
inline const std::string kLetters = "Lista de Personas Bloqueadas: eliminación";

// Two letters about blocked persons and a circular, all published today.
inline FakePortalConfig lettersPortal() {
  chr::sys_days day = localToday();
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"beto", "pb", "", ""}};
  // Two documents in notice 95 and one in 96 make the three downloads a first run reports.
  cfg.notices = {notice("95", kLetters, dmy(day), {pdf("Oficio 1"), pdf("Oficio 2")}),
                 notice("96", "Circular general", dmy(day), {pdf("Circular")})};
  return cfg;
}

// Each pair is a document name, as lettersPortal() publishes it, and the test data file with its
// text.
inline const std::vector<std::pair<std::string, std::string>> kLetterTexts = {
    {"Oficio 1", "job/oficio_01.txt"}, {"Oficio 2", "job/oficio_02.txt"}};

// The letters' texts in the account's text cache, as an earlier run would have left them.
inline void cacheLetters(const fs::path& account) {
  // Writes, for example, "Oficio 1.txt" in the folder named for notice 95 under _texto_oficios.
  // The folder name includes today's date, so the clock must not cross midnight between this call
  // and lettersPortal().
  for (const auto& [name, data] : kLetterTexts) {
    spit(account / "_texto_oficios" /
             base::pathFromText(noticeFolderName(iso(localToday()), kLetters, "95")) /
             (name + ".txt"),
         slurp(testing::dataPath(data)));
  }
}

// A core system's export: the letters' persons spelt as customer files spell them (no Ñ,
// no accents, given names first), one with the same RFC, one homonym with another RFC,
// and a customer of no letter.
inline const std::string kCustomers =
    "No. de cliente;Nombre completo;RFC;Fecha de nacimiento\r\n"
    "C-001;Ricardo Rojas Ibanez;;\r\n"
    "C-002;IVAN RUIZ TAPIA;RUTI4511032Y7;03/11/1945\r\n"
    "C-003;Galindo Vazquez Xochitl;GAVX700101AB1;\r\n"
    "C-004;María López Hernández;LOHM800101AB2;01/01/1980\r\n";

inline testing::StoredAccount JobRun::anaScreeningCustomers() {
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  cacheLetters(accountDir("Ana"));
  spit(customersFile(), kCustomers);
  // The account keeps only the path, so a test can rewrite customersFile() before another run to
  // screen against changed customers.
  ana.edit([&](store::Account& x) { x.Cartera = customersFile().string(); });
  return ana;
}

}  // namespace orvelo::job::fixture
