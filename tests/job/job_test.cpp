/*
 * These tests drive whole download runs against a fake portal and compare what each run leaves
 * behind: the status, the account records, the requests made, the pauses taken and the files on
 * disk. A typical test describes accounts and notices in a FakePortalConfig, adds matching
 * accounts to the store, calls run and then reads the account handles, which show the saved
 * values. The job's status is shared by the whole process, so tests that run twice usually set it
 * back to freshStatus in between. Time comes from a fake clock: pauses are recorded in order, and
 * advancing it gives the next log or extract a new name. Portal hooks see each request first, and
 * use that to sample the status or to break the portal at a chosen moment.
 */
#include "job/job.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "base/csv.hpp"
#include "base/safe_name.hpp"
#include "download_log/download_log.hpp"
#include "job/screen.hpp"
#include "ocr/ocr.hpp"
#include "tests/archive/builders.hpp"
#include "tests/job/job_fixture.hpp"
#include "tests/ocr/fake_worker.hpp"
#include "tests/support/net/net.hpp"

namespace orvelo::job {
namespace {

using namespace fixture;

// A RAR 4 archive with its files stored, as the portal sometimes sends instead of a PDF.
std::string storedRar(const std::vector<std::pair<std::string, std::string>>& files) {
  // Appends the lowest `bytes` bytes of v, least significant first, the byte order RAR headers
  // use. For example, 0x5A6B0000 in 4 bytes comes out as 00 00 6B 5A, and 0 in 6 bytes is simply
  // six zero bytes of filler.
  auto le = [](std::string& out, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  // Puts the header's checksum in front of it: the low 16 bits of a CRC-32 taken from the type
  // byte to the end of the body. Whatever must be covered has to be in `body` already, and file
  // data, which the header checksum leaves out, is appended by the caller afterwards.
  auto block = [&](std::string body) {  // body starts at HEAD_TYPE
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
    std::string out;
    le(out, crc & 0xFFFF, 2);
    return out + body;
  };
  // The length is given because the signature ends in a zero byte. Built from the bare literal,
  // the string would stop before it and be one byte short.
  std::string rar("Rar!\x1a\x07\x00", 7);
  std::string main("\x73", 1);
  le(main, 0, 2);
  // A header's size field counts the two checksum bytes that block adds later: 2 for the checksum,
  // 1 type, 2 flags, 2 size and 6 reserved make 13.
  le(main, 13, 2);
  le(main, 0, 6);
  rar += block(main);
  for (const auto& [name, data] : files) {
    std::string h("\x74", 1);
    le(h, 0x8000, 2);
    // The fixed fields add up to 32 bytes, checksum included, and the name follows them, so
    // «carta.pdf» with its 9 bytes gives a header of 41. Adding or widening a field below means
    // changing the 32, or a reader will look for the data in the wrong place.
    le(h, 32 + name.size(), 2);
    // Packed and unpacked size are the same number because the data is stored without compression.
    le(h, data.size(), 4);
    le(h, data.size(), 4);
    le(h, 3, 1);
    // This checksum is the full CRC-32 of the file's contents. It is separate from the 16-bit one
    // that block computes over the header, so a reader can tell a damaged file from a damaged
    // header.
    le(h, crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()), 4);
    le(h, 0x5A6B0000, 4);
    le(h, 20, 1);
    le(h, 0x30, 1);
    le(h, name.size(), 2);
    le(h, 0x81A4, 4);
    // The name belongs inside block because the header checksum covers it. The contents go after
    // the block, untouched, as the stored data.
    rar += block(h + name) + data;
  }
  std::string end("\x7b", 1);
  le(end, 0x4000, 2);
  // Seven is the size of a header with nothing after its common fields: 2 checksum, 1 type, 2
  // flags, 2 size.
  le(end, 7, 2);
  return rar + block(end);
}

// Makes every request fail with 503 from the moment `trigger` accepts one, as a portal that
// falls over in the middle of a run.
struct Outage {
  explicit Outage(std::function<bool(const FakeRequest&)> t) : trigger(std::move(t)) {}
  std::function<bool(const FakeRequest&)> trigger;
  // Latched: once true it is not cleared here, so the portal stays down for the job's retries and
  // for its probe too.
  bool down = false;
  FakePortal::Hook hook() {
    // The returned hook holds a pointer to this object, so the Outage must stay alive and in place
    // for as long as the portal may still receive requests.
    return [this](const FakeRequest& r) -> std::optional<FakeResponse> {
      // The test comes before the answer, so the request that sets off the outage is itself
      // answered with 503. Once down, the trigger is no longer consulted, and it may therefore
      // look at form fields that later requests lack.
      if (!down && trigger(r)) down = true;
      if (down) return FakeResponse{503, "text/html", "<html><body>caído</body></html>", {}};
      return std::nullopt;
    };
  }
};

// A usable last run gives a start three days earlier, counted on the calendar: 2026-03-02 goes
// back to 2026-02-27, while 2024-03-02 stops at 2024-02-28 because that year has a 29 February. An
// empty text, another format, a missing zero, a trailing space or a date that does not exist all
// fall back to seven days before today.
TEST(DefaultSince, FromLastRunOrAWeekBack) {
  FakeClock clock(kStart);
  std::string weekBack = iso(localToday() - chr::days(7));
  struct Case {
    std::string lastRun, want;
  } cases[] = {
      {"2026-03-10", "2026-03-07"},
      {"2026-03-02", "2026-02-27"},
      {"2024-03-02", "2024-02-28"},
      {"2026-01-01", "2025-12-29"},
      {"", weekBack},
      {"10/03/2026", weekBack},
      {"2026-02-30", weekBack},
      {"2026-3-10", weekBack},
      {"2026-03-10 ", weekBack},
      {"2026-13-01", weekBack},
  };
  for (const Case& c : cases) {
    store::Account a;
    a.LastRun = c.lastRun;
    EXPECT_EQ(defaultSince(a), c.want) << c.lastRun;
  }
}

// The first identifier asked for was never added to the store. It still takes up position 1 of 3,
// so the phases start at [2/3], and it leaves no phase, problem line or count of its own.
TEST_F(JobRun, PositionsCountIdentifiersThatNoLongerExist) {
  FakePortalConfig cfg;
  cfg.accounts = {{"beta", "pb", "", ""}, {"gamma", "pg", "", ""}};
  cfg.notices = {notice("501", "Aviso uno", dmy(localToday() - chr::days(1)), {pdf("Oficio")})};
  FakePortal portal(cfg);
  std::vector<std::string> phases;
  std::mutex mu;
  // Records the phase as each request arrives, so only phases that cause at least one request show
  // up. Repeats in a row are collapsed, since one phase can take several requests. Returning
  // nullopt lets the portal answer as usual.
  portal.setHook([&](const FakeRequest&) -> std::optional<FakeResponse> {
    std::string p = snapshot().Phase;
    std::lock_guard lock(mu);
    if (phases.empty() || phases.back() != p) phases.push_back(p);
    return std::nullopt;
  });
  addAccount("b00000000002", "Beta", "beta", "pb");
  addAccount("c00000000003", "Gamma", "gamma", "pg");

  Status s = run(portal, {"a00000000001", "b00000000002", "c00000000003"});
  std::vector<std::string> want = {
      "[2/3] Beta: Iniciando sesión…",       "[2/3] Beta: Revisando lista de avisos (página 1)…",
      "[2/3] Beta: Abriendo aviso 1 de 1…",  "[2/3] Beta: Descargando Oficio",
      "[3/3] Gamma: Iniciando sesión…",      "[3/3] Gamma: Revisando lista de avisos (página 1)…",
      "[3/3] Gamma: Abriendo aviso 1 de 1…", "[3/3] Gamma: Descargando Oficio",
  };
  EXPECT_EQ(phases, want);
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Phase, "");
  // The single notice names no accounts, so both of them see it and its one document is downloaded
  // once for each.
  EXPECT_EQ(s.Result, "Listo: 2 documento(s) descargado(s).");
  // Over several accounts each document's line names its account; the run is whole.
  EXPECT_TRUE(hasLine(s, "✔ Beta: Oficio"));
  EXPECT_TRUE(hasLine(s, "✔ Gamma: Oficio"));
  EXPECT_EQ(runProgress(s), 1000);

  phases.clear();
  run(portal, {"b00000000002"}, "todo", iso(localToday() - chr::days(30)));
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "Beta: Iniciando sesión…");
}

// The bar covers the whole run: an account that ends full does not fill it while others
// are still to come, and a new account's documents never send it back.
TEST(RunProgress, CoversTheWholeRun) {
  // Progress is in thousandths. The expected values fit (accounts done + the current account's own
  // share) / accounts, the share being (done - doneBefore) / (total - totalBefore), held at 1. For
  // {3, 1, 4, 4, 5, 6} the share is 1 of 2, so (1 + 0.5) / 3 gives 500. When nothing has been
  // found yet the share is 0, and with no accounts counted the plain done / total is used.
  struct Case {
    int64_t accounts, accountsDone, doneBefore, totalBefore, done, total, want;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0},         // nothing known yet
      {0, 0, 0, 0, 1, 4, 250},       // a status from before the accounts were counted
      {3, 0, 0, 0, 0, 0, 0},         // signing in to the first account
      {3, 0, 0, 0, 4, 4, 333},       // the first of three done
      {3, 1, 4, 4, 4, 4, 333},       // the second one is listing: no step back
      {3, 1, 4, 4, 5, 6, 500},       // half of the second one's documents
      {2, 1, 2, 2, 9, 4, 1000},      // more done than found never passes the end
      {3, 3, 10, 10, 10, 10, 1000},  // over
  };
  for (const auto& c : cases) {
    Status st;
    st.Accounts = c.accounts;
    st.AccountsDone = c.accountsDone;
    st.DoneBefore = c.doneBefore;
    st.TotalBefore = c.totalBefore;
    st.Done = c.done;
    st.Total = c.total;
    EXPECT_EQ(runProgress(st), c.want)
        << c.accounts << "/" << c.accountsDone << " " << c.done << "/" << c.total;
  }
}

// Each account has one notice on the first day of its search window and one on the day before, so
// the test fixes the edge as inclusive. A last run of 10 March starts at 7 March, and an account
// that never ran starts seven days back. The last argument of notice limits which account sees it.
TEST_F(JobRun, StartDateComesFromLastRunOrAWeekBack) {
  chr::sys_days today = localToday();
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"nuevo", "pn", "", ""}};
  cfg.notices = {
      notice("11", "Del siete de marzo", "07/03/2026", {pdf("A")}, {"ana"}),
      notice("12", "Del seis de marzo", "06/03/2026", {pdf("B")}, {"ana"}),
      notice("21", "Hace siete dias", dmy(today - chr::days(7)), {pdf("C")}, {"nuevo"}),
      notice("22", "Hace ocho dias", dmy(today - chr::days(8)), {pdf("D")}, {"nuevo"}),
  };
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", "2026-03-10");
  auto nuevo = addAccount("b00000000002", "Nuevo", "nuevo", "pn");

  Status s = run(portal, {ana->ID, nuevo->ID});
  std::vector<std::string> opened;
  // Opening a notice is a request of its own, so the identifiers posted here show which notices
  // passed the date filter, in the order in which they were opened.
  for (const FakeRequest& r : portal.requestsTo("/notice")) opened.push_back(r.form.at("id")[0]);
  EXPECT_EQ(opened, (std::vector<std::string>{"11", "21"}));
  EXPECT_EQ(s.Result, "Listo: 2 documento(s) descargado(s).");
  // After a run without failures the last run becomes today, not the date of the newest notice.
  // The next search then starts three days before today.
  EXPECT_EQ(ana->LastRun, iso(today));
  EXPECT_EQ(nuevo->LastRun, iso(today));
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"11"});
}

TEST_F(JobRun, ModeTodoListsKnownNoticesAndReportsCopiesOnDisk) {
  std::string day = dmy(localToday() - chr::days(2));
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("31", "Aviso", day, {pdf("Uno"), pdf("Dos")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status first = run(portal, {ana->ID});
  EXPECT_EQ(first.Result, "Listo: 2 documento(s) descargado(s).");
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"31"});

  // A "nuevos" run skips the known notice without opening it.
  setStatus([](Status& s) { s = freshStatus(); });
  // The portal keeps its requests from one run to the next, so they are cleared for the emptiness
  // check below to speak of the second run alone.
  portal.clearRequests();
  Status again = run(portal, {ana->ID});
  EXPECT_TRUE(portal.requestsTo("/notice").empty());
  EXPECT_TRUE(hasLine(again, "• Ana: no hay avisos nuevos"));
  EXPECT_EQ(again.Result, "Listo: 0 documento(s) descargado(s).");

  setStatus([](Status& s) { s = freshStatus(); });
  portal.clearRequests();
  // Moves the clock so that stamp() names a log of this run's own instead of the first run's file.
  clock_.advance(2min);
  // The clock's list of pauses grows through the whole test, so the check further down compares
  // its length before and after this run.
  size_t sleepsBefore = clock_.sleeps().size();
  Status todo = run(portal, {ana->ID}, "todo", iso(localToday() - chr::days(10)));
  EXPECT_EQ(portal.requestsTo("/notice").size(), 1u);
  EXPECT_TRUE(portal.requestsTo("/getPldFtAvisoById").empty());
  EXPECT_EQ(clock_.sleeps().size(), sleepsBefore) << "copies on disk cost no pause";
  EXPECT_EQ(todo.Result, "Listo: 0 documento(s) descargado(s), 2 ya existían.");
  // Documents already on disk count as done, so the progress still reaches the total of a run that
  // downloads nothing.
  EXPECT_EQ(todo.Done, 2);
  EXPECT_EQ(todo.Total, 2);
  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  EXPECT_NE(
      log.find(",Uno," +
               base::pathText(noticeDir("Ana", iso(localToday() - chr::days(2)), "Aviso", "31") /
                              "Uno.pdf") +
               ",Ya existía,\n"),
      std::string::npos)
      << log;
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"31"}) << "no duplicate identifiers";
}

// Names are compared without regard to case, and a suffix is added until the name is free. The
// second «Oficio» becomes «Oficio (2)». «OFICIO» clashes with the first, and «OFICIO (2)» clashes
// with the second, so it gets another suffix and ends as «OFICIO (2) (2)». On a file system that
// ignores case, two of them would otherwise share one file.
TEST_F(JobRun, SameNamesInOneNoticeGetDistinctFiles) {
  std::string isoDay = iso(localToday());
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {
      notice("41", "Oficios", dmy(localToday()), {pdf("Oficio"), pdf("Oficio"), pdf("OFICIO")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status s = run(portal, {ana->ID});
  fs::path folder = noticeDir("Ana", isoDay, "Oficios", "41");
  for (const char* name : {"Oficio.pdf", "Oficio (2).pdf", "OFICIO (2) (2).pdf"}) {
    EXPECT_TRUE(fs::exists(folder / name)) << name;
  }
  EXPECT_EQ(s.Result, "Listo: 3 documento(s) descargado(s).");
  // The status lines keep the name the portal gave, without the suffix added for the disk.
  EXPECT_TRUE(hasLine(s, "✔ Oficio"));
  EXPECT_TRUE(hasLine(s, "✔ OFICIO"));
}

// With nothing to download, nothing can fail, so the notice is known as soon as it is opened and
// the last run moves on to today. The status calls this no new notices, and no log is written
// because it would have no rows.
TEST_F(JobRun, NoticeWithoutDocumentsIsKnownAtOnceAndLeavesNoLog) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("51", "Sin anexos", dmy(localToday()), {})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", "2026-01-05");

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"51"});
  EXPECT_TRUE(hasLine(s, "• Ana: no hay avisos nuevos"));
  EXPECT_TRUE(logsOf("Ana").empty());
  EXPECT_EQ(ana->LastRun, iso(localToday()));
  EXPECT_EQ(s.Result, "Listo: 0 documento(s) descargado(s).");
  EXPECT_EQ(s.Error, "");
}

// Six documents cover every outcome: A1 and A3 are fetched, A2 is fetched again over a damaged
// copy, Previo1 and Previo2 are already there, and Roto fails. That makes 3 downloaded, 2 existing
// and 1 failed.
TEST_F(JobRun, ResultCountsDownloadedExistingAndFailed) {
  chr::sys_days dayA = localToday() - chr::days(2), dayB = localToday() - chr::days(1);
  FakeDocument broken = pdf("Roto");
  broken.fault = FakeFault::Status;
  broken.faultStatus = 404;
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("61", "Aviso A", dmy(dayA), {pdf("A1"), pdf("A2"), pdf("Previo1")}),
                 notice("62", "Aviso B", dmy(dayB), {pdf("Previo2"), pdf("A3"), broken})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  // The whole samples placed here are accepted as earlier downloads, unlike the 50 bytes written
  // as A2.pdf below, which do not form a PDF.
  spit(noticeDir("Ana", iso(dayA), "Aviso A", "61") / "Previo1.pdf", samplePDF());
  spit(noticeDir("Ana", iso(dayB), "Aviso B", "62") / "Previo2.pdf", samplePDF());
  // A copy cut short by an earlier run is fetched again.
  spit(noticeDir("Ana", iso(dayA), "Aviso A", "61") / "A2.pdf", std::string(50, 'x'));

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result,
            "Listo: 3 documento(s) descargado(s), 2 ya existían, 1 con error (vuelve a ejecutar "
            "para reintentar).");
  EXPECT_EQ(s.Error, "");
  // A document that failed for good counts as done as well; otherwise the bar would stop short at
  // the end of a run with errors.
  EXPECT_EQ(s.Done, 6);
  EXPECT_EQ(s.Total, 6);
  EXPECT_TRUE(hasLine(s, "✖ Roto: HTTP 404"));
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"61"}) << "the failed notice comes back";
  // The failed notice's own date is saved instead of today. The next search begins three days
  // before it, so the notice is listed again however long the next run is in coming.
  EXPECT_EQ(ana->LastRun, iso(dayB)) << "held back, so that the next search still lists it";
  // A pause after each document fetched; the failed one waited only for its retries.
  std::vector<base::milliseconds> want = {400ms, 400ms, 400ms, 2s, 5s, 8s};
  EXPECT_EQ(clock_.sleeps(), want);
  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  fs::path roto = noticeDir("Ana", iso(dayB), "Aviso B", "62") / "Roto.pdf";
  EXPECT_NE(log.find(",Roto," + base::pathText(roto) + ",ERROR: HTTP 404,\n"), std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(roto));
}

// A refused sign-in is this account's own problem. It becomes one problem line, its last run stays
// as it was, and the next account goes ahead. The portal did answer, so the job has no reason to
// ask whether it is down.
TEST_F(JobRun, WrongCredentialsGoOnWithTheNextAccountWithoutAProbe) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"beto", "pb", "", ""}};
  cfg.notices = {notice("71", "Aviso", dmy(localToday()), {pdf("Oficio")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "equivocada", "2026-03-01");
  auto beto = addAccount("b00000000002", "Beto", "beto", "pb");

  Status s = run(portal, {ana->ID, beto->ID});
  ASSERT_TRUE(s.Error.starts_with("Ana: ")) << s.Error;
  // Cuts off the five characters of «Ana: », leaving the message itself, which must appear
  // unchanged in the log line as well.
  std::string detail = s.Error.substr(5);
  EXPECT_NE(detail.find(portal::errBadLogin.message()), std::string::npos) << detail;
  EXPECT_EQ(s.Error.find('\n'), std::string::npos) << "one problem line";
  EXPECT_TRUE(hasLine(s, "✖ Ana: " + detail));
  EXPECT_EQ(s.Result, "Listo: 1 documento(s) descargado(s).");
  EXPECT_EQ(s.Down, "");
  for (const FakeRequest& r : portal.requests()) {
    // The probe for an outage is recognised by two things together: it asks for the front page and
    // it uses the short user agent. Either one alone could belong to an ordinary request.
    EXPECT_FALSE(r.path == "/" && r.header("User-Agent") == kShortAgent) << "no outage probe";
  }
  EXPECT_EQ(ana->LastRun, "2026-03-01");
  EXPECT_EQ(beto->LastRun, iso(localToday()));
  EXPECT_EQ(lastFailedLoginAccount(), "Ana") << "whose diagnostics the page offers to open";
}

TEST_F(JobRun, ListingFailureWithThePortalUpGoesOnWithTheNextAccount) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"beto", "pb", "", ""}};
  cfg.notices = {notice("72", "Aviso", dmy(localToday()), {pdf("Oficio")})};
  FakePortal portal(cfg);
  // Only Ana's listing fails; the front page still answers, so the portal is not down.
  portal.setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    // Both accounts use the same listing address, so the hook tells them apart by the phase, which
    // the job sets before it sends the request.
    if (r.path == "/notices" && snapshot().Phase.starts_with("[1/2] Ana: ")) {
      return FakeResponse{404, "text/html", "<html><body>no existe</body></html>", {}};
    }
    return std::nullopt;
  });
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", "2026-03-01");
  auto beto = addAccount("b00000000002", "Beto", "beto", "pb");

  Status s = run(portal, {ana->ID, beto->ID});
  ASSERT_TRUE(s.Error.starts_with("Ana: ")) << s.Error;
  EXPECT_EQ(s.Error.find('\n'), std::string::npos) << "one problem line";
  EXPECT_TRUE(hasLine(s, "✖ " + s.Error));
  EXPECT_EQ(s.Down, "");
  EXPECT_EQ(s.Result, "Listo: 1 documento(s) descargado(s).");
  EXPECT_EQ(ana->LastRun, "2026-03-01") << "a failed listing does not move the start date";
  EXPECT_TRUE(ana->KnownIDs.empty());
  EXPECT_TRUE(logsOf("Ana").empty());
  EXPECT_EQ(beto->LastRun, iso(localToday()));
  EXPECT_EQ(beto->KnownIDs, std::vector<std::string>{"72"});
}

// Here the portal is down from the first request. An outage belongs to the portal and not to an
// account, so it is reported once through Down, the account being signed in gets no problem line,
// and the remaining accounts are not tried.
TEST_F(JobRun, OutageAtSignInStopsTheRun) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"beto", "pb", "", ""}};
  cfg.outageStatus = 503;
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", "2026-03-01");
  auto beto = addAccount("b00000000002", "Beto", "beto", "pb", "2026-03-02");

  Status s = run(portal, {ana->ID, beto->ID});
  EXPECT_EQ(s.Down, kDown503);
  EXPECT_EQ(s.Log, std::vector<std::string>{"⚠ " + kDown503});
  EXPECT_EQ(s.Error, "") << "the account hit gets no problem line";
  EXPECT_EQ(s.Result,
            "Se detuvo la descarga: el portal de la CNBV no está disponible. Lo que ya se "
            "descargó (0 documento(s)) se conservó; vuelve a intentar más tarde.");
  for (const FakeRequest& r : portal.requests()) {
    // Only sign-in requests carry this field, so its presence is checked before at(), which would
    // throw on the others. No request may carry the second account's user name.
    EXPECT_NE(r.form.count("usuario") ? r.form.at("usuario")[0] : "", "beto");
  }
  EXPECT_EQ(ana->LastRun, "2026-03-01");
  EXPECT_EQ(beto->LastRun, "2026-03-02");
  EXPECT_FALSE(fs::exists(accountDir("Beto")));
}

TEST_F(JobRun, OutageAtListingStopsTheRunOnce) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"beto", "pb", "", ""}};
  FakePortal portal(cfg);
  // The portal falls over once sign-in is done and the listing starts.
  Outage outage([](const FakeRequest&) {
    // The phase changes to listing only after sign-in is complete, which is why exactly one login
    // has been counted when the portal goes down.
    return snapshot().Phase.ends_with("Revisando lista de avisos (página 1)…");
  });
  portal.setHook(outage.hook());
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", "2026-03-01");
  auto beto = addAccount("b00000000002", "Beto", "beto", "pb", "2026-03-02");

  Status s = run(portal, {ana->ID, beto->ID});
  EXPECT_EQ(s.Down, kDown503);
  EXPECT_EQ(s.Error, "");
  EXPECT_TRUE(hasLine(s, "⚠ " + kDown503));
  EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "⚠ " + kDown503), 1);
  EXPECT_EQ(ana->LastRun, "2026-03-01");
  EXPECT_EQ(beto->LastRun, "2026-03-02");
  EXPECT_EQ(portal.logins(), 1);
  // The listing itself is not retried after the 503. The only wait is the one between the probe's
  // two attempts, so a retry added to the listing would show up here as further pauses.
  EXPECT_EQ(clock_.sleeps(), std::vector<base::milliseconds>{5s}) << "one probe, two attempts";
}

// The first account finishes, the second is cut off at its second document and the third is never
// started. What each one keeps follows from that: the first is saved as a normal run, while the
// other two keep their old last run and no known notices.
TEST_F(JobRun, OutageAmongTheSecondAccountsDocumentsKeepsWhatArrived) {
  chr::sys_days day = localToday() - chr::days(1);
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}, {"beto", "pb", "", ""}, {"caro", "pc", "", ""}};
  cfg.notices = {
      notice("81", "Para Ana", dmy(day), {pdf("Carta A")}, {"ana"}),
      notice("82", "Para Beto", dmy(day), {pdf("B1"), pdf("B2"), pdf("B3")}, {"beto"}),
      notice("83", "Después", dmy(localToday()), {pdf("B4")}, {"beto"}),
      notice("84", "Para Caro", dmy(day), {pdf("C1")}, {"caro"}),
  };
  FakePortal portal(cfg);
  Outage outage([](const FakeRequest& r) {
    // The path is compared first because only document requests are sure to have both fields, and
    // at() throws when one is missing.
    return r.path == "/getPldFtAvisoById" && r.form.at("id")[0] == "82" &&
           r.form.at("doc")[0] == "2";
  });
  portal.setHook(outage.hook());
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", "2026-03-01");
  auto beto = addAccount("b00000000002", "Beto", "beto", "pb", "2026-03-02");
  auto caro = addAccount("c00000000003", "Caro", "caro", "pc", "2026-03-03");

  Status s = run(portal, {ana->ID, beto->ID, caro->ID});
  EXPECT_EQ(s.Down, kDown503);
  EXPECT_EQ(s.Result,
            "Se detuvo la descarga: el portal de la CNBV no está disponible. Lo que ya se "
            "descargó (2 documento(s)) se conservó; vuelve a intentar más tarde.");
  EXPECT_EQ(s.Error, "");
  // Only accounts that were reached add to the total: 1 document for the first and 3 + 1 for the
  // second. The third account's document was never listed.
  EXPECT_EQ(s.Total, 5);
  EXPECT_EQ(s.Done, 2) << "the document hit by the outage is not counted";
  // The outage is the last thing to happen in this run, yet its line stands at the front of the
  // log.
  EXPECT_EQ(s.Log.front(), "⚠ " + kDown503);

  EXPECT_EQ(ana->LastRun, iso(localToday()));
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"81"});
  EXPECT_EQ(beto->LastRun, "2026-03-02");
  EXPECT_TRUE(beto->KnownIDs.empty());
  EXPECT_EQ(caro->LastRun, "2026-03-03");
  EXPECT_EQ(portal.logins(), 2) << "no third account is started";

  // Beto's log lists the one document that arrived; nothing was left half-written.
  fs::path folder = noticeDir("Beto", iso(day), "Para Beto", "82");
  EXPECT_TRUE(fs::exists(folder / "B1.pdf"));
  EXPECT_FALSE(fs::exists(folder / "B2.pdf"));
  EXPECT_FALSE(fs::exists(folder / "B2.pdf.part"));
  std::string log = slurp(accountDir("Beto") / ("Bitacora " + stamp() + ".csv"));
  std::string row = base::pathText(folder / "B1.pdf");
  // The whole file is compared, so a row for the interrupted document, or for the ones after it,
  // would fail the test. A download cut off by an outage is not logged as an error.
  EXPECT_EQ(
      log, download_log::downloadLog({{iso(day), "Para Beto", "82", "B1", row, "Descargado", ""}}));
  // Retries 2, 5, 8 s, then the probe's 5 s.
  std::vector<base::milliseconds> want = {400ms, 400ms, 2s, 5s, 8s, 5s};
  EXPECT_EQ(clock_.sleeps(), want);
}

// The portal sends the same truncated PDF every time. After three attempts the file is kept as it
// is, and it counts twice in the result: as downloaded, because there is a file to read, and as an
// error, because the notice must stay unknown and be tried again.
TEST_F(JobRun, IncompleteDocumentIsKeptAndItsNoticeRetried) {
  chr::sys_days day = localToday();
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("91", "Cortado", dmy(day), {doc("Oficio", testing::pdfWithoutEOF())})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status s = run(portal, {ana->ID});
  EXPECT_TRUE(
      hasLine(s, "⚠ Oficio: llegó incompleto tras 3 intentos; se conserva lo que se pudo leer"));
  EXPECT_EQ(s.Result,
            "Listo: 1 documento(s) descargado(s), 1 con error (vuelve a ejecutar para "
            "reintentar).");
  EXPECT_TRUE(ana->KnownIDs.empty());
  EXPECT_EQ(portal.requestsTo("/getPldFtAvisoById").size(), 3u);
  // The waits of 2 s and 5 s lie between the three attempts. The 400 ms at the end is the usual
  // pause after a document that was fetched, which this one still is, even incomplete.
  std::vector<base::milliseconds> want = {2s, 5s, 400ms};
  EXPECT_EQ(clock_.sleeps(), want);
  fs::path file = noticeDir("Ana", iso(day), "Cortado", "91") / "Oficio.pdf";
  EXPECT_EQ(slurp(file), testing::pdfWithoutEOF());
  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  EXPECT_EQ(log,
            download_log::downloadLog({{iso(day), "Cortado", "91", "Oficio", base::pathText(file),
                                        "Incompleto (el portal entregó el archivo cortado)", ""}}));
}

// The first archive declares its type and the second arrives as plain bytes, yet both are
// recognised and stored with the right extension. Each is kept beside a folder named after it,
// which holds its contents.
TEST_F(JobRun, ArchivesAreUnpackedIntoTheirOwnRows) {
  chr::sys_days day = localToday();
  std::string carta = samplePDF(300);
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {
      notice("0093", "Aviso 7, con anexos", dmy(day),
             {doc("Oficios", slurp(testing::dataPath("archive/zip/normal.zip")), "application/zip"),
              doc("Paquete", storedRar({{"carta.pdf", carta}}), "application/octet-stream"),
              pdf("Simple")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result, "Listo: 3 documento(s) descargado(s).");
  EXPECT_TRUE(hasLine(s, "📦 Oficios era un archivo ZIP: se extrajeron 2 oficio(s)"));
  EXPECT_TRUE(hasLine(s, "📦 Paquete era un archivo RAR: se extrajeron 1 oficio(s)"));
  // Progress counts the documents listed by the portal. The three files that came out of the
  // archives add rows to the log but not to this number.
  EXPECT_EQ(s.Done, 3);

  fs::path folder = noticeDir("Ana", iso(day), "Aviso 7, con anexos", "0093");
  EXPECT_FALSE(fs::exists(folder / "Oficios.pdf"));
  EXPECT_EQ(slurp(folder / "Paquete" / "carta.pdf"), carta);
  // The folder's name holds the title's comma, so every path is quoted too.
  auto p = [&](const fs::path& rel) {
    // The callers write relative paths with forward slashes, and make_preferred turns them into
    // the system's separator, the form in which the log holds them.
    return "\"" + base::pathText((folder / rel).make_preferred()) + "\"";
  };
  std::string d = iso(day), t = "Aviso 7, con anexos", id = "0093";
  // The exact file: a UTF-8 byte order mark, the header, then each archive's own row followed at
  // once by the rows of what came out of it. The comma in the title forces quotes around that
  // cell, and the identifier keeps its leading zeros.
  std::string want = std::string("\xEF\xBB\xBF") +
                     "Fecha aviso,Aviso,ID aviso,Documento,Archivo,Estado,Nombre en el oficio\n" +
                     d + ",\"" + t + "\",0093,Oficios," + p("Oficios.zip") + ",Descargado,\n" + d +
                     ",\"" + t + "\",0093,uno," + p("Oficios/uno.pdf") +
                     ",Extraído de Oficios.zip,\n" + d + ",\"" + t + "\",0093,dos," +
                     p("Oficios/dos.pdf") + ",Extraído de Oficios.zip,\n" + d + ",\"" + t +
                     "\",0093,Paquete," + p("Paquete.rar") + ",Descargado,\n" + d + ",\"" + t +
                     "\",0093,carta," + p("Paquete/carta.pdf") + ",Extraído de Paquete.rar,\n" + d +
                     ",\"" + t + "\",0093,Simple," + p("Simple.pdf") + ",Descargado,\n";
  EXPECT_EQ(slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv")), want);
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"0093"});

  // A second full run finds the archives under their new names and unpacks them again.
  setStatus([](Status& st) { st = freshStatus(); });
  Status again = run(portal, {ana->ID}, "todo", iso(day - chr::days(1)));
  EXPECT_EQ(again.Result, "Listo: 0 documento(s) descargado(s), 3 ya existían.");
  std::string second = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  EXPECT_NE(second.find(",Oficios," + p("Oficios.zip") + ",Ya existía,\n"), std::string::npos);
  EXPECT_NE(second.find(",uno," + p("Oficios/uno.pdf") + ",Extraído de Oficios.zip,\n"),
            std::string::npos);
}

// «X.zip» and «X» in one notice, both archives, beside a PDF «X.pdf»: no name of one — its
// file, its archive or its unpack folder — stands for or replaces another's, in the run
// that fetches them or in the next one that finds them on disk.
TEST_F(JobRun, CollidingNamesKeepEveryDocument) {
  chr::sys_days day = localToday();
  // Each document gets a different sample, so a file that ended up under another's name would show
  // when the contents are compared.
  const std::string a = samplePDF(300), b = samplePDF(400), c = samplePDF(500);
  auto zipOf = [](const std::string& name, const std::string& data) {
    return archive::testing::zipListed({{.name = name, .data = data}}, {{0, name}});
  };
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice(
      "95", "Choque", dmy(day),
      {doc("X.zip", zipOf("a.pdf", a), "application/zip"),
       doc("X", zipOf("b.pdf", b), "application/zip"), doc("X.pdf", c), doc("x", samplePDF(600))})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result, "Listo: 4 documento(s) descargado(s).");
  fs::path folder = noticeDir("Ana", iso(day), "Choque", "95");
  // «X.zip» takes X.zip.zip for its archive and X.zip for its folder. «X» would need X.zip for its
  // archive, which is taken, so it moves to «X (2)». The PDF named «X.pdf» becomes X.pdf.pdf.
  // Finally «x» clashes with «X» and then with «X (2)», since case is ignored, and ends as «x (2)
  // (2)».
  EXPECT_EQ(slurp(folder / "X.zip" / "a.pdf"), a);
  EXPECT_EQ(slurp(folder / "X (2)" / "b.pdf"), b);
  EXPECT_TRUE(fs::is_regular_file(folder / "X.zip.zip"));
  EXPECT_TRUE(fs::is_regular_file(folder / "X (2).zip"));
  EXPECT_EQ(slurp(folder / "X.pdf.pdf"), c);
  EXPECT_EQ(slurp(folder / "x (2) (2).pdf"), samplePDF(600));
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"95"});

  setStatus([](Status& st) { st = freshStatus(); });
  Status again = run(portal, {ana->ID}, "todo", iso(day - chr::days(1)));
  EXPECT_EQ(again.Result, "Listo: 0 documento(s) descargado(s), 4 ya existían.");
  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  for (const char* rel : {"X.zip.zip", "X (2).zip", "X.pdf.pdf", "x (2) (2).pdf"}) {
    EXPECT_NE(log.find("," + base::pathText(folder / rel) + ",Ya existía,"), std::string::npos)
        << rel << "\n"
        << log;
  }
  // Finding the archives on disk unpacks them again, so the contents are compared a second time,
  // in case the names were given out differently in this run.
  EXPECT_EQ(slurp(folder / "X.zip" / "a.pdf"), a);
  EXPECT_EQ(slurp(folder / "X (2)" / "b.pdf"), b);
}

// Archives that do not come apart whole: a RAR 5 whose stored file fails its CRC-32, one
// whose unpack folder cannot be made (a file is in the way, as a full disk would stop it
// too), and a ZIP bomb. Each is an error row, never «Descargado», and its notice comes back.
TEST_F(JobRun, ArchiveThatDoesNotUnpackWholeIsAnErrorAndItsNoticeComesBack) {
  chr::sys_days day = localToday();
  std::string rar5 = slurp(testing::dataPath("archive/rar/test_read_format_rar5_stored.rar"));
  rar5[0x48] = 'H';  // a byte of the stored file's data
  const std::string bomb = archive::testing::zipBomb(70);
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {
      notice("96", "Dañado", dmy(day - chr::days(2)),
             {doc("Paquete", rar5, "application/octet-stream")}),
      notice("97", "Sin sitio", dmy(day - chr::days(1)),
             {doc("Oficios", storedRar({{"a.pdf", samplePDF()}}), "application/octet-stream")}),
      notice("98", "Bomba", dmy(day), {doc("Bomba", bomb, "application/zip")}),
      notice("99", "Bien", dmy(day), {pdf("Oficio")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  // A plain file already holds the name that the unpack folder needs, so creating the folder fails
  // although the archive itself arrives whole.
  spit(noticeDir("Ana", iso(day - chr::days(1)), "Sin sitio", "97") / "Oficios", "estorbo");

  Status s = run(portal, {ana->ID});
  // All four documents arrived, so all count as downloaded, and three of them also count as
  // errors. The two numbers overlap and do not add up to the number of documents.
  EXPECT_EQ(s.Result,
            "Listo: 4 documento(s) descargado(s), 3 con error (vuelve a ejecutar para "
            "reintentar).");
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"99"});
  // Three notices failed, on three different days. The oldest of their dates is the one saved,
  // since a later one could leave that notice outside the next search window.
  EXPECT_EQ(ana->LastRun, iso(day - chr::days(2)));
  ASSERT_NE(s.Error.find("Ana: Bomba: el archivo"), std::string::npos) << s.Error;
  EXPECT_NE(s.Error.find("posible bomba de descompresión"), std::string::npos) << s.Error;

  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  fs::path paquete = noticeDir("Ana", iso(day - chr::days(2)), "Dañado", "96") / "Paquete.rar";
  // A RAR 5 that fails its CRC is taken for a copy cut short: kept as such, and fetched again.
  EXPECT_NE(log.find(",Paquete," + base::pathText(paquete) +
                     ",Incompleto (el portal entregó el archivo cortado),\n"),
            std::string::npos)
      << log;
  auto count = [&](const std::string& what) {
    size_t n = 0;
    // Searching on from at + 1 moves past the match just counted; starting again at the same
    // position would never end.
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(",Descargado,"), 1u) << "only the whole PDF: " << log;
  EXPECT_NE(log.find(",Oficios,"), std::string::npos);
  EXPECT_NE(log.find(",ERROR: no se pudo crear la carpeta"), std::string::npos) << log;

  // Once the archives arrive whole the notices are fetched again and become known.
  portal.update([&](FakePortalConfig& c) {
    c.notices[0].documents[0].bytes =
        slurp(testing::dataPath("archive/rar/test_read_format_rar5_stored.rar"));
  });
  // With the obstacle gone the folder can be made, so this notice can succeed in the next run
  // without any change to the portal's copy.
  fs::remove(noticeDir("Ana", iso(day - chr::days(1)), "Sin sitio", "97") / "Oficios");
  setStatus([](Status& st) { st = freshStatus(); });
  Status again = run(portal, {ana->ID});
  EXPECT_TRUE(hasLine(again, "✔ Paquete")) << "fetched again, not taken as a copy on disk";
  // Newly known notices are added at the end, in the order in which they were completed. The
  // bomb's notice, 98, is still missing because it failed again.
  EXPECT_EQ(ana->KnownIDs, (std::vector<std::string>{"99", "96", "97"}));
  // The one notice still failing is dated today, so holding the last run back to its date gives
  // today as well.
  EXPECT_EQ(ana->LastRun, iso(day));
}

// Names the file system takes in bytes: account, notice and documents written wholly in
// emoji or CJK, and documents named like Windows devices, all arrive.
TEST_F(JobRun, LongNonLatinAndDeviceNamesArrive) {
  chr::sys_days day = localToday();
  std::string emoji, han;
  // Each of these characters takes four bytes in UTF-8, so the name is 480 bytes long, and the 360
  // bytes of the other one are three per character. Both exceed the 255 bytes that common file
  // systems allow for a name, so a limit counted in characters would not be enough.
  for (int i = 0; i < 120; ++i) emoji += "😀";
  for (int i = 0; i < 120; ++i) han += "漢";
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("84", han, dmy(day), {pdf(emoji), pdf(han), pdf("CON"), pdf("aux.pdf")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", emoji, "ana", "pa");

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result, "Listo: 4 documento(s) descargado(s).");
  fs::path folder = noticeDir(emoji, iso(day), han, "84");
  // Windows reserves device names whatever extension follows, so the underscore goes right after
  // the device name: «aux.pdf» turns into «aux_.pdf» and then receives its own .pdf.
  EXPECT_TRUE(fs::is_regular_file(folder / "CON_.pdf"));
  EXPECT_TRUE(fs::is_regular_file(folder / "aux_.pdf.pdf"));
  EXPECT_EQ(ana->KnownIDs, std::vector<std::string>{"84"});
  EXPECT_EQ(logsOf(emoji).size(), 1u);
}

// A run whose every document failed (the destination cannot be written) must not push its
// notices out of the next run's search window: the next "nuevos" run, with the folder
// mended, lists and fetches them although they are older than three days.
TEST_F(JobRun, FailedRunNeverCostsANotice) {
  chr::sys_days day = localToday();
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("81", "Homónimo", dmy(day - chr::days(5)), {pdf("Oficio")}),
                 notice("82", "Reciente", dmy(day - chr::days(1)), {pdf("Otro")})};
  FakePortal portal(cfg);
  // A last run four days ago starts the search seven days back, so the notice from five days ago
  // is listed and gets its chance to fail.
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa", iso(day - chr::days(4)));
  // A plain file sits where the destination folder should be, so no folder can be created below it
  // and every document fails.
  spit(dest(), "un archivo donde debía ir la carpeta");

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result,
            "Listo: 0 documento(s) descargado(s), 2 con error (vuelve a ejecutar para "
            "reintentar).");
  EXPECT_TRUE(ana->KnownIDs.empty());
  // The saved date moves back, from four days ago to five, the date of the oldest failed notice.
  // Had today been saved, the next search would start three days ago and miss it; from here it
  // starts eight days ago.
  EXPECT_EQ(ana->LastRun, iso(day - chr::days(5)));
  EXPECT_EQ(defaultSince(*ana), iso(day - chr::days(8)));

  fs::remove(dest());
  setStatus([](Status& st) { st = freshStatus(); });
  Status again = run(portal, {ana->ID});
  EXPECT_EQ(again.Result, "Listo: 2 documento(s) descargado(s).");
  EXPECT_TRUE(
      fs::exists(noticeDir("Ana", iso(day - chr::days(5)), "Homónimo", "81") / "Oficio.pdf"));
  EXPECT_EQ(ana->KnownIDs, (std::vector<std::string>{"81", "82"}));
  EXPECT_EQ(ana->LastRun, iso(day));
}

// Someone who can write into the destination turns a notice folder into a link to another
// of the user's folders: nothing is written there, and the notice comes back.
TEST_F(JobRun, NoticeFolderPlantedAsALinkIsRefused) {
  chr::sys_days day = localToday();
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("83", "Trampa", dmy(day), {pdf("Oficio")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  const fs::path victim = tmp_.path() / "victim";
  fs::create_directories(victim);
  // It has the same name as the notice's document, so writing through the link would replace this
  // text, and the comparison below would notice.
  spit(victim / "Oficio.pdf", "mío");
  fs::path folder = noticeDir("Ana", iso(day), "Trampa", "83");
  // Only the parent is created as a real folder; the notice folder's own name is left free for the
  // link.
  fs::create_directories(folder.parent_path());
  fs::create_directory_symlink(victim, folder);

  Status s = run(portal, {ana->ID});
  EXPECT_EQ(s.Result,
            "Listo: 0 documento(s) descargado(s), 1 con error (vuelve a ejecutar para "
            "reintentar).");
  EXPECT_EQ(slurp(victim / "Oficio.pdf"), "mío");
  // Exactly one entry means that no partial download, log or other file was left there either,
  // which comparing the one known file would not show.
  EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
  // The folder is refused before anything is requested, so the document is not even downloaded.
  EXPECT_TRUE(portal.requestsTo("/getPldFtAvisoById").empty());
  EXPECT_TRUE(ana->KnownIDs.empty());

  // The account folder itself as a link: neither documents, diagnostics nor the download
  // log go there.
  fs::remove_all(accountDir("Ana"));  // the notice folder's link goes, not what it points to
  ASSERT_EQ(slurp(victim / "Oficio.pdf"), "mío");
  fs::create_directory_symlink(victim, accountDir("Ana"));
  setStatus([](Status& st) { st = freshStatus(); });
  run(portal, {ana->ID});
  EXPECT_EQ(std::distance(fs::directory_iterator(victim), fs::directory_iterator()), 1);
  EXPECT_EQ(slurp(victim / "Oficio.pdf"), "mío");
}

// The log's last column holds a name found in the letter's text, so the extraction has to finish
// before the log is written. Only the notice whose title speaks of blocked persons is treated as
// letters: the circular is downloaded and logged but adds no record.
TEST_F(JobRun, ExtractionFillsTheLogBeforeItIsWritten) {
  chr::sys_days day = localToday();
  const std::string title = "Lista de Personas Bloqueadas: eliminación";
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("95", title, dmy(day), {pdf("Oficio 1")}),
                 notice("96", "Circular general", dmy(day), {pdf("Circular")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  // The letter's text read in an earlier run spares the OCR.
  fs::path folderName = base::pathFromText(noticeFolderName(iso(day), title, "95"));
  spit(accountDir("Ana") / "_texto_oficios" / folderName / "Oficio 1.txt",
       slurp(testing::dataPath("job/oficio_01.txt")));

  // The last argument turns extraction on; the runs that leave it out only download.
  Status s = run(portal, {ana->ID}, "nuevos", "", true);
  EXPECT_EQ(s.Result,
            "Listo: 2 documento(s) descargado(s). Se extrajeron 1 registro(s) de los oficios (ver "
            "«Extracto de oficios»).");
  EXPECT_EQ(s.Error, "");
  EXPECT_TRUE(fs::exists(accountDir("Ana") / ("Extracto de oficios " + stamp() + ".csv")));
  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  EXPECT_NE(log.find(",Descargado,RICARDO ROJAS IBÁÑEZ\n"), std::string::npos) << log;
  EXPECT_NE(log.find(",Circular,"), std::string::npos);
}

// A portal that names its notices and documents like formulas: every file the run writes
// holds them as text a spreadsheet shows, not runs, and a second run still recognises its
// own letters in the accumulated extract.
TEST_F(JobRun, FormulasFromThePortalStayTextInEveryFile) {
  chr::sys_days day = localToday();
  const std::string title = "=HYPERLINK(\"http://x\",\"Personas Bloqueadas\")";
  // With the title's equals sign, these cover the four printable characters that can make a
  // spreadsheet take a cell for a formula.
  const std::vector<std::string> names = {"+cmd|' /C calc'!A0", "-2+3", "@SUM(1+1)"};
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("95", title, dmy(day), {pdf(names[0]), pdf(names[1]), pdf(names[2])})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  const fs::path texts = accountDir("Ana") / "_texto_oficios" /
                         base::pathFromText(noticeFolderName(iso(day), title, "95"));
  // Two letters with persons and one without: a row for each document.
  const std::string letters[] = {slurp(testing::dataPath("job/oficio_01.txt")),
                                 slurp(testing::dataPath("job/oficio_02.txt")),
                                 "Oficio sin personas bloqueadas. " + std::string(60, 'x')};
  // The cached text must have the file name the job will look for, which is the document's name
  // made safe and limited to 90, plus .txt. With any other name the cache would be missed and the
  // letter would go to the OCR.
  for (size_t i = 0; i < names.size(); ++i)
    spit(texts / base::pathFromText(base::safe(names[i], 90) + ".txt"), letters[i]);

  // The byte order mark is checked and then cut off before parsing. Left in place it would become
  // part of the first header cell, and that column could not be found by name.
  auto cells = [](const fs::path& file) {
    std::string data = slurp(file);
    EXPECT_TRUE(data.starts_with(base::kUtf8Bom)) << file;
    return ocr::readCSVLenient(std::string_view(data).substr(base::kUtf8Bom.size()));
  };
  // Finds the column by its header in the first row and collects the cells below it. The table
  // needs at least the header row, and an unknown name makes at() throw instead of reading outside
  // a row.
  auto column = [](const std::vector<std::vector<std::string>>& rows, std::string_view name) {
    std::vector<std::string> out;
    size_t at = std::find(rows[0].begin(), rows[0].end(), name) - rows[0].begin();
    for (size_t r = 1; r < rows.size(); ++r) out.push_back(rows[r].at(at));
    return out;
  };
  // A leading apostrophe is what makes a spreadsheet treat the cell as text. The names are
  // otherwise unchanged.
  const std::vector<std::string> guarded = {"'" + names[0], "'" + names[1], "'" + names[2]};
  size_t accumulated = 0;
  // The first round downloads the documents; the second finds them on disk and reads their cached
  // texts again, adding to an extract that already holds their guarded names. The job must match
  // those names with the portal's bare ones.
  for (int round = 0; round < 2; ++round) {
    Status s = run(portal, {ana->ID}, round == 0 ? "nuevos" : "todo", "", true);
    ASSERT_EQ(s.Error, "");
    const auto log = cells(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(column(log, "Documento"), guarded);
    EXPECT_EQ(column(log, "Aviso"), std::vector<std::string>(3, "'" + title));
    for (const fs::path& f : {accountDir("Ana") / ("Extracto de oficios " + stamp() + ".csv"),
                              accountDir("Ana") / "Extracto de oficios (acumulado).csv"}) {
      const auto rows = cells(f);
      ASSERT_GT(rows.size(), 3u) << f;
      // A letter with several persons fills several rows, so the names are compared as a set
      // instead of row by row.
      std::set<std::string> docs;
      for (const auto& d : column(rows, "Documento")) docs.insert(d);
      EXPECT_EQ(docs, std::set<std::string>(guarded.begin(), guarded.end())) << f;
    }
    for (const fs::path& f : fs::directory_iterator(accountDir("Ana"))) {
      if (f.extension() != ".csv") continue;
      for (const auto& row : cells(f)) {
        for (const auto& cell : row) {
          // No cell of any CSV in the account folder may begin with one of these characters. Tab
          // and carriage return are included because a spreadsheet may skip them and still read
          // what follows as a formula.
          EXPECT_TRUE(cell.empty() ||
                      std::string_view("=+-@\t\r").find(cell[0]) == std::string_view::npos)
              << f << ": " << cell;
        }
      }
    }
    // Read again, the letters replace their own rows instead of adding to them.
    const size_t now = cells(accountDir("Ana") / "Extracto de oficios (acumulado).csv").size();
    if (round == 1) {
      EXPECT_EQ(now, accumulated);
    }
    accumulated = now;
  }
}

TEST_F(JobRun, LettersAreReadWhileTheDocumentsArriveAndNeverTwice) {
  const fs::path texts = tmp_.path() / "textos", trace = tmp_.path() / "trace";
  for (const auto& [name, data] : kLetterTexts)
    spit(texts / (name + ".txt"), slurp(testing::dataPath(data)));
  testing::EnvGuard textsEnv("OCR_TEXTS", base::pathText(texts)),
      traceEnv("OCR_TRACE", base::pathText(trace));
  // Every worker tells the test it has started and holds the connection while it lives.
  testing::net::Rendezvous meet;
  testing::FakeWorker worker({"hold " + std::to_string(meet.port()) + " go", "copy"});
  FakePortal portal(lettersPortal());
  // The second document is served only once the first letter is being read: the reading
  // overlaps the downloads, whatever the machine's speed.
  int documents = 0;
  // The fake worker's message, taken inside the hook while the job is still downloading. It stays
  // empty if no second document is requested.
  std::string started;
  portal.setHook([&](const FakeRequest& r) -> std::optional<FakeResponse> {
    // The counter moves only for document requests, because the path is compared first. Waiting
    // here holds back the second document until a worker has reported, which can only happen if
    // reading starts before the downloads are over.
    if (r.path == "/getPldFtAvisoById" && ++documents == 2) started = meet.next();
    return std::nullopt;
  });
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status s = run(portal, {ana->ID}, "nuevos", "", true);
  ASSERT_EQ(started, "go");
  // The job is over: its first worker has ended (the system closed its connection).
  EXPECT_TRUE(meet.goneNow());
  EXPECT_EQ(s.Result,
            "Listo: 3 documento(s) descargado(s). Se extrajeron 5 registro(s) de los oficios (ver "
            "«Extracto de oficios»).");
  EXPECT_EQ(s.Error, "");
  const fs::path letters = noticeDir("Ana", iso(localToday()), kLetters, "95");
  std::vector<std::string> handed;
  std::istringstream traced(slurp(trace));
  for (std::string line; std::getline(traced, line);) handed.push_back(line);
  ASSERT_FALSE(handed.empty());
  // The first letter handed over must be the first one downloaded. After that the list is sorted,
  // and since the whole of it is compared, a letter given to a worker twice would fail the test.
  EXPECT_EQ(handed[0], base::pathText(letters / "Oficio 1.pdf"));
  std::sort(handed.begin(), handed.end());
  EXPECT_EQ(handed, (std::vector<std::string>{base::pathText(letters / "Oficio 1.pdf"),
                                              base::pathText(letters / "Oficio 2.pdf")}));
  // The letter read in the background is in the text cache as the worker gave it, and the
  // extraction run did not count it again among the documents it read.
  EXPECT_EQ(slurp(accountDir("Ana") / "_texto_oficios" /
                  base::pathFromText(noticeFolderName(iso(localToday()), kLetters, "95")) /
                  "Oficio 1.txt"),
            slurp(testing::dataPath("job/oficio_01.txt")));
  // Three documents plus at most one letter left for the extraction to read. Whether the second
  // letter was already read in the background depends on timing, so only the upper bound is fixed;
  // counting the first letter again would give 5.
  EXPECT_LE(s.Total, 4);
  std::string log = slurp(accountDir("Ana") / ("Bitacora " + stamp() + ".csv"));
  EXPECT_NE(log.find(",Descargado,RICARDO ROJAS IBÁÑEZ\n"), std::string::npos) << log;
}

// Letters downloaded while extraction was off are read by the next run that extracts, even
// one that finds nothing new; once read they are never read again.
TEST_F(JobRun, LettersAlreadyDownloadedAreReadByTheNextRunThatExtracts) {
  const fs::path texts = tmp_.path() / "textos", trace = tmp_.path() / "trace";
  for (const auto& [name, data] : kLetterTexts)
    spit(texts / (name + ".txt"), slurp(testing::dataPath(data)));
  testing::EnvGuard textsEnv("OCR_TEXTS", base::pathText(texts)),
      traceEnv("OCR_TRACE", base::pathText(trace));
  testing::FakeWorker worker;
  FakePortal portal(lettersPortal());
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");

  Status first = run(portal, {ana->ID});
  EXPECT_EQ(first.Result, "Listo: 3 documento(s) descargado(s).");
  // The trace file appears when a worker is handed a letter, so its absence shows that a run
  // without extraction starts no reading.
  EXPECT_FALSE(fs::exists(trace));

  clock_.advance(chr::minutes(1));
  Status s = run(portal, {ana->ID}, "nuevos", "", true);
  EXPECT_TRUE(hasLine(s, "• Ana: no hay avisos nuevos"));
  EXPECT_TRUE(hasLine(s, "• Ana: se leen también 2 oficios ya descargados que no se habían leído"));
  EXPECT_EQ(s.Result,
            "Listo: 0 documento(s) descargado(s). Se extrajeron 5 registro(s) de los oficios (ver "
            "«Extracto de oficios»).");
  EXPECT_EQ(s.Error, "");
  const fs::path letters = noticeDir("Ana", iso(localToday()), kLetters, "95");
  std::istringstream traced(slurp(trace));
  std::vector<std::string> handed;
  for (std::string line; std::getline(traced, line);) handed.push_back(line);
  std::sort(handed.begin(), handed.end());
  // Both letters are handed over exactly once. The third document belongs to a notice that is not
  // treated as letters and is missing from the list.
  EXPECT_EQ(handed, (std::vector<std::string>{base::pathText(letters / "Oficio 1.pdf"),
                                              base::pathText(letters / "Oficio 2.pdf")}));
  EXPECT_TRUE(fs::exists(accountDir("Ana") / "Extracto de oficios (acumulado).csv"));
  // Nothing was downloaded by this run: it leaves no download log of its own.
  EXPECT_EQ(logsOf("Ana").size(), 1u);

  // Read is read: a letter whose text came out too short to say anything is unreadable (the
  // extract flags it), not one to read again at every run.
  spit(accountDir("Ana") / "_texto_oficios" /
           base::pathFromText(noticeFolderName(iso(localToday()), kLetters, "95")) / "Oficio 1.txt",
       "ilegible");
  clock_.advance(chr::minutes(1));
  // Removed so that the check at the end can only see a reading started by the third run.
  fs::remove(trace);
  Status again = run(portal, {ana->ID}, "nuevos", "", true);
  EXPECT_EQ(again.Result, "Listo: 0 documento(s) descargado(s).");
  EXPECT_FALSE(fs::exists(trace));
}

// The three accounts cover what the portal may show after sign-in: number and name, neither, and a
// number without a name. The number is stored without its leading zeros, so 0012345 becomes 12345.
TEST_F(JobRun, SignInStoresTheEntityAndLogsIt) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "0012345", "Banco Uno, S.A."},
                  {"beto", "pb", "", ""},
                  {"caro", "pc", "000777", ""}};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  auto beto = addAccount("b00000000002", "Beto", "beto", "pb");
  // Earlier values are put in place so that the test can tell «left alone» from «never set».
  beto.edit([&](store::Account& x) { x.Casfim = "55"; });
  beto.edit([&](store::Account& x) { x.Razon = "Anterior"; });
  auto caro = addAccount("c00000000003", "Caro", "caro", "pc");
  caro.edit([&](store::Account& x) { x.Razon = "Vieja"; });

  Status s = run(portal, {ana->ID, beto->ID, caro->ID});
  EXPECT_TRUE(hasLine(s, "✔ Ana: sesión iniciada (Banco Uno, S.A., CASFIM 12345)"));
  EXPECT_TRUE(hasLine(s, "✔ Beto: sesión iniciada"));
  EXPECT_TRUE(hasLine(s, "✔ Caro: sesión iniciada (empresa, CASFIM 777)"));
  EXPECT_EQ(ana->Casfim, "12345");
  EXPECT_EQ(ana->Razon, "Banco Uno, S.A.");
  EXPECT_EQ(beto->Casfim, "55") << "a portal that shows no CASFIM changes nothing";
  EXPECT_EQ(beto->Razon, "Anterior");
  EXPECT_EQ(caro->Casfim, "777");
  // A number without a name clears the old name, since that name may belong to another entity; the
  // log line says «empresa» in its place. This differs from the account above, where no number is
  // shown and both old values stay.
  EXPECT_EQ(caro->Razon, "");

  // What was saved is what the next start reads.
  auto reloaded = store::LoadStoreFrom(store_->path());
  ASSERT_EQ(reloaded->config().Accounts.size(), 3u);
  EXPECT_EQ(reloaded->config().Accounts[0].Casfim, "12345");
  EXPECT_EQ(reloaded->config().Accounts[0].LastRun, iso(localToday()));
}

TEST_F(JobRun, KnownIdentifiersKeepTheNewest3000) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("90001", "Nuevo uno", dmy(localToday() - chr::days(1)), {}),
                 notice("90002", "Nuevo dos", dmy(localToday()), {})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  ana.edit([&](store::Account& x) {
    // These are 2999 identifiers, from 0 to 2998, and the run adds two more. Of the 3001, the
    // oldest, 0, is dropped: 1 moves to the front, 90001 lands at index 2998 and 90002 comes last.
    for (int i = 0; i < 2999; ++i) x.KnownIDs.push_back(std::to_string(i));
  });

  run(portal, {ana->ID});
  ASSERT_EQ(ana->KnownIDs.size(), 3000u);
  EXPECT_EQ(ana->KnownIDs.front(), "1");
  EXPECT_EQ(ana->KnownIDs[2998], "90001");
  EXPECT_EQ(ana->KnownIDs.back(), "90002");
}

TEST_F(JobRun, EmptyRequestEndsAtOnce) {
  // Calls the job directly with no accounts and a portal address that is of no use. With nothing
  // to sign in to, the run must end normally without needing the portal.
  runJob(*store_, testing::refusedBase(), {{}, "nuevos", "", false});
  Status s = snapshot();
  EXPECT_EQ(s.Result, "Listo: 0 documento(s) descargado(s).");
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Phase, "");
}

TEST_F(JobRun, StartJobRunsInTheBackground) {
  startJob(*store_, testing::refusedBase(), {{"nadie"}, "nuevos", "", false});
  // Waits in real time, since the job runs on its own thread, and gives up after roughly five
  // seconds. The loop depends on startJob marking the job as running before it returns: otherwise
  // it could end at once and read the status too early.
  for (int i = 0; i < 5000 && snapshot().Running; ++i) {
    std::this_thread::sleep_for(1ms);
  }
  Status s = snapshot();
  EXPECT_FALSE(s.Running);
  EXPECT_EQ(s.Result, "Listo: 0 documento(s) descargado(s).");
}

TEST_F(JobRun, ExtractionScreensTheCustomerFile) {
  FakePortal portal(lettersPortal());
  auto ana = anaScreeningCustomers();
  const fs::path customers = customersFile();

  Status s = run(portal, {ana->ID}, "nuevos", "", true);
  EXPECT_EQ(s.Result,
            "Listo: 3 documento(s) descargado(s). Se extrajeron 5 registro(s) de los oficios (ver "
            "«Extracto de oficios»); 3 coincidencia(s) con la cartera (ver «Coincidencias…»).");
  EXPECT_EQ(s.Error, "");
  const fs::path file = accountDir("Ana") / ("Coincidencias " + stamp() + ".csv");
  // Word order, the missing Ñ and accents: probable; the same RFC: exact; the same name with
  // another RFC: a homonym. Every match is new to the account.
  // Each letter is named by its path below the account folder, in the system's form.
  std::string want = slurp(testing::dataPath("job/coincidencias.csv"));
  // The expected file is stored with forward slashes. This replaces the one after each notice
  // folder's closing parenthesis with the system's separator, so the comparison also holds on
  // Windows.
  for (size_t at = 0; (at = want.find(")/Oficio", at)) != std::string::npos; ++at)
    want[at + 1] = static_cast<char>(fs::path::preferred_separator);
  EXPECT_EQ(slurp(file), want);

  auto last = lastScreening(*ana);
  ASSERT_TRUE(last);
  // The order is exact, probable and homonym, one of each. The later steps confirm it: taking out
  // the homonym clears the third count, and adding a customer with a matching RFC raises the
  // first.
  EXPECT_EQ(last->counts, (std::array<int64_t, 3>{1, 1, 1}));
  EXPECT_EQ(last->file, file);
  EXPECT_EQ(last->summary, "4 clientes leídos el 12/03/2026");

  // «Cruzar ahora» after the officer removed the homonym from the file: a new file, the
  // record follows, the job's status is left alone.
  spit(customers, kCustomers.substr(0, kCustomers.find("C-003")));
  clock_.advance(chr::minutes(1));
  auto now = screenNow(*store_, ana->ID);
  ASSERT_TRUE(now.err.ok()) << now.err.message();
  EXPECT_EQ(now.value.counts, (std::array<int64_t, 3>{1, 1, 0}));
  EXPECT_EQ(now.value.file, accountDir("Ana") / ("Coincidencias " + stamp() + ".csv"));
  EXPECT_NE(now.value.file, file);
  EXPECT_EQ(lastScreening(*ana)->counts, now.value.counts);
  // Screening on demand must leave the job's status alone, since the page still shows the result
  // of the last run there.
  EXPECT_EQ(snapshot().Result, s.Result);
  // «Nuevo en esta ejecución»: the run reported both already.
  auto fresh = [](const fs::path& f) {
    const std::string data = slurp(f);
    std::array<size_t, 2> n{};
    // Counts the rows marked as new in the first element and, in the next loop, those marked as
    // already reported in the second. Quotes and commas are part of the search so that the same
    // word inside another cell is not counted.
    for (size_t at = 0; (at = data.find(",\"Sí\",", at)) != std::string::npos; ++at) ++n[0];
    for (size_t at = 0; (at = data.find(",\"No\",", at)) != std::string::npos; ++at) ++n[1];
    return n;
  };
  EXPECT_EQ(fresh(file), (std::array<size_t, 2>{3, 0}));
  EXPECT_EQ(fresh(now.value.file), (std::array<size_t, 2>{0, 2}));

  // The same «Cruzar ahora» again finds nothing new and writes nothing.
  clock_.advance(chr::minutes(1));
  auto again = screenNow(*store_, ana->ID);
  ASSERT_TRUE(again.err.ok());
  // The result still points to the file of the previous screening, and none exists under the
  // current stamp even though the clock has moved on.
  EXPECT_EQ(again.value.file, now.value.file);
  EXPECT_FALSE(fs::exists(accountDir("Ana") / ("Coincidencias " + stamp() + ".csv")));

  // A customer of the letters joins the file: his match alone is new.
  spit(customers, kCustomers.substr(0, kCustomers.find("C-003")) +
                      "C-005;XOCHITL GALINDO VAZQUEZ;GAVX611201PY1;\r\n");
  clock_.advance(chr::minutes(1));
  auto added = screenNow(*store_, ana->ID);
  ASSERT_TRUE(added.err.ok());
  EXPECT_EQ(added.value.counts, (std::array<int64_t, 3>{2, 1, 0}));
  EXPECT_EQ(fresh(added.value.file), (std::array<size_t, 2>{1, 2}));
  const std::string data = slurp(added.value.file);
  // Cuts out the new customer's row to show that the one match marked as new is his, which the
  // counts above cannot tell.
  const size_t row = data.find("\"C-005\"");
  ASSERT_NE(row, std::string::npos);
  const std::string line = data.substr(row, data.find('\n', row) - row);
  EXPECT_NE(line.find(",\"Sí\","), std::string::npos) << line;
}

// A scheduled run screens in a process that exits after the job: the next process shows
// the screening from the settings file alone.
TEST_F(JobRun, LastScreeningOutlivesTheProcessThatRanIt) {
  FakePortal portal(lettersPortal());
  auto ana = anaScreeningCustomers();
  const fs::path customers = customersFile();
  run(portal, {ana->ID}, "nuevos", "", true);

  // Loading the settings into a second store stands for a new process: nothing it shows can come
  // from the memory of the first one.
  auto next = store::LoadStoreFrom(store_->path());
  ASSERT_EQ(next->config().Accounts.size(), 1u);
  auto shown = lastScreening(next->config().Accounts[0]);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->counts, (std::array<int64_t, 3>{1, 1, 1}));
  EXPECT_EQ(shown->file, accountDir("Ana") / ("Coincidencias " + stamp() + ".csv"));
  EXPECT_EQ(shown->summary, "4 clientes leídos el 12/03/2026");
  EXPECT_EQ(shown->problem, "");
  // Only the summary, counts, file and problem are saved. The matches themselves have to be read
  // from the file.
  EXPECT_TRUE(shown->matches.empty());

  // The officer names another customer file while a screening of the old one still runs
  // (the page clears the record with the change): the old file's counts are not taken for
  // the new file's, in memory or on disk.
  ana.edit([&](store::Account& x) {
    x.Cartera = (tmp_.path() / "otros.csv").string();
    x.UltimoCruce.reset();
  });
  clock_.advance(chr::minutes(1));
  // The old customer file is passed explicitly, as a screening that began before the change would
  // have it. The counts are still returned to the caller, but since the account now names another
  // file they are not recorded.
  auto stale = screenAndRecord(*store_, ana->ID, {accountDir("Ana"), customers, base::now()});
  EXPECT_EQ(stale.counts, (std::array<int64_t, 3>{1, 1, 1}));
  EXPECT_FALSE(lastScreening(*ana));
  auto after = store::LoadStoreFrom(store_->path());
  ASSERT_EQ(after->config().Accounts.size(), 1u);
  EXPECT_FALSE(lastScreening(after->config().Accounts[0]));
}

TEST_F(JobRun, ScreeningOnDemandRefusesWhatCannotBeScreened) {
  auto ana = addAccount("c00000000003", "Ana", "ana", "pa");
  struct Case {
    std::string id, want;
  } cases[] = {
      {"nadie", "La cuenta no existe."},
      {ana->ID, "La cuenta no tiene cartera de clientes."},
  };
  for (const auto& c : cases) {
    auto r = screenNow(*store_, c.id);
    EXPECT_EQ(r.err.message(), c.want);
    EXPECT_FALSE(lastScreening(*ana));
  }
}

// An account folder turned into a link gets no matches file written through it.
TEST_F(JobRun, ScreeningOnDemandWritesNothingThroughALinkedAccountFolder) {
  auto beto = addAccount("c00000000004", "Beto", "beto", "pb");
  beto.edit([&](store::Account& x) { x.Cartera = (tmp_.path() / "clientes.csv").string(); });
  fs::create_directories(dest());
  fs::create_directory_symlink(tmp_.path(), accountDir("Beto"));
  EXPECT_FALSE(screenNow(*store_, beto->ID).err.ok());
  EXPECT_FALSE(lastScreening(*beto));
}

// Screening comes last and must not undo what the run has already achieved. With a customer file
// that lacks a name column, or that does not exist, the downloads, the log, the extract and the
// known notices are as in a good run, and only a problem line is added.
TEST_F(JobRun, UnusableCustomerFileIsAProblemLineAndCostsNothing) {
  struct Case {
    std::string name, content;  // content empty: the file is missing
  } cases[] = {
      {"sin columna de nombre", "RFC;CURP\r\nRUTI4511032Y7;\r\n"},
      {"archivo que falta", ""},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    // Each case gets its own folder and settings. Otherwise the second would find the first one's
    // notices already known and download nothing.
    store_ = store::LoadStoreFrom(tmp.path() / "config.json");
    base::ignoreError(store_->update(
        [&](store::Config& cf) { cf.Folder = base::pathText(tmp.path() / "dest"); }));
    setStatus([](Status& st) { st = freshStatus(); });
    FakePortal portal(lettersPortal());
    auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
    const fs::path account = accountFolder(tmp.path() / "dest", "Ana");
    // The letters' texts are put in the cache beforehand, so the extraction needs no OCR and the
    // customer file is the only thing that can go wrong.
    cacheLetters(account);
    const fs::path customers = tmp.path() / "clientes.csv";
    if (!c.content.empty()) spit(customers, c.content);
    ana.edit([&](store::Account& x) { x.Cartera = customers.string(); });

    Status s = run(portal, {ana->ID}, "nuevos", "", true);
    EXPECT_EQ(s.Result,
              "Listo: 3 documento(s) descargado(s). Se extrajeron 5 registro(s) de los oficios "
              "(ver «Extracto de oficios»).")
        << c.name;
    ASSERT_EQ(s.Error.rfind("Ana: ", 0), 0u) << c.name;
    EXPECT_EQ(s.Error.find('\n'), std::string::npos) << s.Error;
    EXPECT_TRUE(fs::exists(account / ("Bitacora " + stamp() + ".csv"))) << c.name;
    EXPECT_TRUE(fs::exists(account / ("Extracto de oficios " + stamp() + ".csv"))) << c.name;
    EXPECT_EQ(ana->KnownIDs, (std::vector<std::string>{"95", "96"})) << c.name;
    ASSERT_TRUE(lastScreening(*ana)) << c.name;
    // The failure is recorded with the account too, so the page can still show it later; the
    // status holds the same text with the account's name in front.
    EXPECT_EQ("Ana: " + lastScreening(*ana)->problem, s.Error);
  }
}

}  // namespace
}  // namespace orvelo::job
