/*
 * Runs the search for notices against a fake portal on the loopback, configured with dated notices
 * or overridden by a hook that answers by hand. The results are checked from three sides: the
 * notices returned, the addresses the fake received, and the progress phrases reported on the way.
 * The tests sign in first where the fake's own pages are used, then clear the request log, so that
 * the addresses counted belong to the search alone. Between them they cover paging by computed row
 * ranges, crawling by links, the limits of both, and failures midway.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/portal/fixture.hpp"

namespace orvelo::portal {
namespace {

using testing::FakeNotice;
using testing::FakeRequest;
using testing::FakeResponse;

// `count` notices, ID i dated i days into 2024 (1/1/2024 … ), each with one PDF.
testing::FakePortalConfig withNotices(int count, int pageSize = 10) {
  testing::FakePortalConfig c = oneAccount();
  c.pageSize = pageSize;
  for (int i = 1; i <= count; ++i) {
    // Months of 28 days keep each date valid and make a higher ID a later date: 28 gives 28/1, 29
    // gives 1/2. The month stays within the year up to 336 notices.
    int day = (i - 1) % 28 + 1, month = (i - 1) / 28 + 1;
    c.notices.push_back(FakeNotice{std::to_string(i),
                                   "Aviso " + std::to_string(i),
                                   fmt::format("{}/{}/2024", day, month),
                                   true,
                                   {{"Oficio", testing::samplePDF()}},
                                   {}});
  }
  return c;
}

// The fixture keeps the phrases of the latest search, while the fake's request log grows from one
// search to the next until a test clears it.
class Notices : public PortalTest {
 protected:
  base::Result<std::vector<Notice>> find(Portal& p, const std::string& since,
                                         const std::set<std::string>& known = {}) {
    phases.clear();
    return p.FindNotices(since, known, [this](const std::string& s) { phases.push_back(s); });
  }
  std::vector<std::string> listTargets() {
    std::vector<std::string> out;
    for (const auto& r : fake->requestsTo("/notices")) out.push_back(r.target);
    return out;
  }
  std::vector<std::string> phases;
};

TEST_F(Notices, ComputedPagingFilterSortAndDocuments) {
  start(withNotices(30));
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  fake->clearRequests();
  // The cutoff day itself counts, so ID 5 is kept. The second argument holds IDs already known,
  // which are left out of the result.
  auto [notices, err] = find(p, "2024-01-05", {"7"});
  ASSERT_TRUE(err.ok()) << err.message();
  // 26 notices dated from the 5th of January, less the known one; oldest first.
  ASSERT_EQ(notices.size(), 25u);
  EXPECT_EQ(notices.front().ID, "5");
  EXPECT_EQ(notices.front().Date, "2024-01-05");
  EXPECT_EQ(notices.back().ID, "30");
  for (const Notice& n : notices) {
    EXPECT_NE(n.ID, "7");
    ASSERT_EQ(n.Files.size(), 1u) << n.ID;
    EXPECT_EQ(n.Files[0].Name, "Oficio");
    EXPECT_EQ(n.Files[0].URL, p.Base + "/getPldFtAvisoById?id=" + n.ID + "&doc=1");
    EXPECT_EQ(n.Title, "Aviso " + n.ID);
  }
  // Pager links 11-20 and 21-30: rows 11-20, 21-30 and 31-40 are asked for (the last
  // one beyond the largest link).
  EXPECT_EQ(listTargets(),
            (std::vector<std::string>{"/notices?inf=0&sup=0", "/notices?inf=11&sup=20",
                                      "/notices?inf=21&sup=30", "/notices?inf=31&sup=40"}));
  // One page is opened for each notice returned. The known one is dropped before its page would be
  // asked for, not afterwards.
  EXPECT_TRUE(fake->requestsTo("/notice").size() == 25u);
  for (const auto& r : fake->requestsTo("/notice")) EXPECT_NE(r.target, "/notice?id=7");
  ASSERT_GE(phases.size(), 5u);
  EXPECT_EQ(phases[0], "Revisando lista de avisos (página 1)…");
  // The date in a phrase is the oldest on the page before: page 1 lists IDs 30 to 21, and ID 21 is
  // dated 21/1. Four list pages take phrases 0 to 3, so the opening of notices starts at 4.
  EXPECT_EQ(phases[1], "Revisando lista de avisos (página 2, ya en 21/01/2024)…");
  EXPECT_EQ(phases[2], "Revisando lista de avisos (página 3, ya en 11/01/2024)…");
  EXPECT_EQ(phases[4], "Abriendo aviso 1 de 25…");
  EXPECT_EQ(phases.back(), "Abriendo aviso 25 de 25…");
}

TEST_F(Notices, AllOldPageEndsPaging) {
  start(withNotices(50));
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  fake->clearRequests();
  // Page 1 holds IDs 50…41 (dated 22/2 … 13/2), page 2 IDs 40…31 (12/2 … 3/2).
  auto [notices, err] = find(p, "2024-02-13");
  ASSERT_TRUE(err.ok());
  // ID 41, the last on page 1, falls on the cutoff and is kept. Page 2 starts at 12/2, is found
  // wholly old, and page 3 is not asked for.
  EXPECT_EQ(notices.size(), 10u);
  EXPECT_EQ(listTargets(),
            (std::vector<std::string>{"/notices?inf=0&sup=0", "/notices?inf=11&sup=20"}));

  fake->clearRequests();
  // Here page 1 is already all old, so the search ends after a single list request and opens
  // nothing.
  auto [none, err2] = find(p, "2025-01-01");
  ASSERT_TRUE(err2.ok());
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(listTargets(), std::vector<std::string>{"/notices?inf=0&sup=0"});
  EXPECT_TRUE(fake->requestsTo("/notice").empty());
}

TEST_F(Notices, ThreeBadComputedPagesEndThePaging) {
  // The failing pages are named by the first row asked for. Ninety notices fill nine pages, and a
  // full run also asks for an empty tenth, which gives the 10 requests of the second case.
  struct Case {
    std::vector<int> failing;
    size_t listRequests;
  } cases[] = {
      {{11, 21, 31}, 4},  // three misses in a row
      {{11, 21}, 10},     // two misses, then a good page: goes on to the end
  };
  for (const Case& c : cases) {
    testing::FakePortalConfig cfg = withNotices(90);
    cfg.failingListPages = c.failing;
    start(cfg);
    Portal p = session();
    ASSERT_TRUE(p.Login().ok());
    fake->clearRequests();
    auto [notices, err] = find(p, "2000-01-01");
    // A computed page that fails is passed over and the call still succeeds, even when three in a
    // row end the paging. The first list page has no such tolerance.
    ASSERT_TRUE(err.ok());
    EXPECT_EQ(listTargets().size(), c.listRequests);
  }
}

TEST_F(Notices, CrawlsWhenThereIsNoUsablePager) {
  for (auto pager : {testing::FakePager::CrawlOnly, testing::FakePager::Numbered}) {
    // Numbered with two pages shows a single counted pager link: not enough to compute.
    testing::FakePortalConfig cfg = withNotices(pager == testing::FakePager::CrawlOnly ? 35 : 20);
    cfg.pager = pager;
    start(cfg);
    Portal p = session();
    ASSERT_TRUE(p.Login().ok());
    fake->clearRequests();
    auto [notices, err] = find(p, "2000-01-01");
    ASSERT_TRUE(err.ok());
    // The crawl reads the first ten rows under two addresses and still returns each notice once:
    // 35, not 45.
    EXPECT_EQ(notices.size(), pager == testing::FakePager::CrawlOnly ? 35u : 20u);
    // The phrase shows which way was taken: when crawling it carries no date reached.
    EXPECT_EQ(phases[1], "Revisando lista de avisos (página 2)…");
    if (pager == testing::FakePager::CrawlOnly) {
      // Page 1 as requested, then pagina=1 (the same rows under another URL), 2, 3, 4.
      EXPECT_EQ(listTargets().size(), 5u);
    } else {
      EXPECT_EQ(listTargets(),
                (std::vector<std::string>{"/notices?inf=0&sup=0", "/notices?inf=11&sup=20"}));
    }
  }
}

TEST_F(Notices, CrawlingStopsAt400Addresses) {
  start();
  // Page n links to n+1 and n+2, so the supply never ends and most addresses are offered twice.
  // The hook answers the list without a session, so no sign-in is needed. Returning nullopt leaves
  // a request to the fake's own pages.
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path != "/notices") return std::nullopt;
    int n = r.form.count("p") ? std::stoi(r.form.at("p")[0]) : 0;
    return html(
        fmt::format("<a href=\"notices?p={}\">s</a><a href=\"notices?p={}\">t</a>", n + 1, n + 2));
  });
  Portal p = session();
  auto [notices, err] = find(p, "2024-01-01");
  ASSERT_TRUE(err.ok());
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(listTargets().size(), 400u);
  EXPECT_EQ(phases.back(), "Revisando lista de avisos (página 400)…");
  // A search that found no notice leaves its list page among the diagnostics.
  EXPECT_TRUE(std::filesystem::exists(diag() / "lista-avisos.html"));
}

TEST_F(Notices, ComputedPagingStopsAt5000Pages) {
  start();
  // Every list page shows the same undated notice, so no page is all old or empty.
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.path == "/notice") return html("<p>sin documentos</p>");
    if (r.path != "/notices") return std::nullopt;
    return html(
        "<a href=\"notice?id=1\">x</a> <a href=\"notices?inf=11&sup=20\">2</a> "
        "<a href=\"notices?inf=900001&sup=900010\">n</a>");
  });
  Portal p = session();
  auto [notices, err] = find(p, "2000-01-01");
  ASSERT_TRUE(err.ok());
  auto targets = listTargets();
  EXPECT_EQ(targets.size(), 5000u);
  // The link 11-20 sets the page size to 10, so page k starts at row (k-1)*10+1, and page 5000
  // asks for 49991 to 50000. The link to row 900001 lies far beyond, so the limit is what stops
  // the paging.
  EXPECT_EQ(targets.back(), "/notices?inf=49991&sup=50000");
  // The same ID on all the pages counts as one notice.
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(Notices, UndatedNoticeTakesTheDateOfItsPage) {
  testing::FakePortalConfig cfg = oneAccount();
  cfg.notices = {FakeNotice{
      "0042", "", "3/7/2024", false, {{"", testing::samplePDF()}, {"", testing::samplePDF()}}, {}}};
  start(cfg);
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  // The list gives no date for this notice, so a cutoff in 2030 cannot rule it out. The date is
  // read later, from the notice's own page, and does not remove it.
  auto [notices, err] = find(p, "2030-01-01");
  ASSERT_TRUE(err.ok());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].ID, "0042");
  EXPECT_EQ(notices[0].Title, "Aviso");
  EXPECT_EQ(notices[0].Date, "2024-07-03");
  ASSERT_EQ(notices[0].Files.size(), 2u);
  // Documents without a name are numbered by their place, from 1.
  EXPECT_EQ(notices[0].Files[0].Name, "Documento 1");
  EXPECT_EQ(notices[0].Files[1].Name, "Documento 2");
}

TEST_F(Notices, RequiredPagesFailTheWholeCall) {
  start(withNotices(3));
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  fake->setHook([](const FakeRequest& r) -> std::optional<FakeResponse> {
    if (r.target == "/notice?id=2") return html("roto", 500);
    return std::nullopt;
  });
  auto [notices, err] = find(p, "2000-01-01");
  EXPECT_EQ(err.message(), "el portal respondió 500 en /notice");
  // One unreadable notice discards the whole result, so a caller cannot take a partial list for a
  // full one. The message gives the path without its query.
  EXPECT_TRUE(notices.empty());

  fake->update([](testing::FakePortalConfig& c) { c.failingListPages = {0}; });
  auto [none, err2] = find(p, "2000-01-01");
  EXPECT_EQ(err2.message(), "el portal respondió 500 en /notices");
}

TEST_F(Notices, SessionEndsWhileListing) {
  testing::FakePortalConfig cfg = withNotices(30);
  // The search needs at least 34 requests, four list pages and 30 notices, so a session this short
  // runs out repeatedly. The full count below shows that signing in again loses no page.
  cfg.sessionRequests = 4;
  start(cfg);
  Portal p = session();
  ASSERT_TRUE(p.Login().ok());
  auto [notices, err] = find(p, "2000-01-01");
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(notices.size(), 30u);
  EXPECT_GT(fake->logins(), 1);

  // A rejected sign-in during paging ends the discovery with it.
  fake->update([](testing::FakePortalConfig& c) {
    c.rejectLogins = true;
    c.sessionRequests = 1;
  });
  auto [none, err2] = find(p, "2000-01-01");
  EXPECT_TRUE(errorIs(err2, errBadLogin)) << err2.message();
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace orvelo::portal
