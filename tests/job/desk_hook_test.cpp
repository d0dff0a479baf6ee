#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desk/desk.hpp"
#include "tests/job/job_fixture.hpp"

namespace orvelo::job::fixture {
namespace {

// Every run goes into the officer's desk when the process keeps one: what arrived, and also
// a run that found nothing.
TEST_F(JobRun, TheDeskRecordsEveryRunWithWhatArrived) {
  FakePortalConfig cfg;
  cfg.accounts = {{"ana", "pa", "", ""}};
  cfg.notices = {notice("71", "PERSONAS BLOQUEADAS", dmy(localToday() - chr::days(1)),
                        {pdf("Oficio 1"), pdf("Oficio 2")})};
  FakePortal portal(cfg);
  auto ana = addAccount("a00000000001", "Ana", "ana", "pa");
  std::shared_ptr<desk::Desk> d = desk::Desk::open(tmp_.path() / "Tandril");
  desk::setProcessDesk(d);
  const Status first = run(portal, {ana->ID});
  const Status second = run(portal, {ana->ID});
  desk::setProcessDesk(nullptr);

  const auto runs = d->history();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].result, first.Result);
  EXPECT_EQ(runs[1].mode, "nuevos");
  EXPECT_EQ(runs[1].notices, 1);
  EXPECT_THAT(runs[1].accounts, ::testing::ElementsAre("Ana"));
  EXPECT_EQ(runs[0].result, second.Result);
  EXPECT_EQ(runs[0].notices, 0);
  EXPECT_THAT(runs[0].accounts, ::testing::ElementsAre("Ana"));
  EXPECT_FALSE(first.Running);
}

}  // namespace
}  // namespace orvelo::job::fixture
