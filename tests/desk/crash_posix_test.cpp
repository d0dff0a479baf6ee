/*
 * Tests that the desk's decisions survive a killed writer and that its files stay private to their
 * owner. In the crash test a forked child records decisions and sends each number through a pipe
 * once attend has succeeded; the parent kills it, collects the numbers and finally looks for them
 * in a freshly opened desk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "desk/internal.hpp"
#include "tests/desk/desk_fixture.hpp"

namespace orvelo::desk {
namespace {

using namespace fixture;

// A process writing decisions one after another is killed at a moment of the test's choice;
// every decision it acknowledged before dying is in the desk the next process opens.
TEST(DeskCrash, KillDuringWritesLosesNoAcknowledgedDecision) {
  using namespace std::chrono;
  testing::FakeClock fake(sys_days{2026y / 1 / 5} + hours(12));
  testing::TempDir tmp;
  Bank bank(tmp.path());
  bank.firstRun();
  const fs::path data = tmp.path() / "Tandril";
  Desk::Options who;
  who.who = [] { return "oficial"; };
  int64_t letter = 0;
  {
    // This desk is closed before the fork, so the child works only with the one it opens itself.
    auto d = Desk::open(data, who);
    ASSERT_FALSE(d->indexDestination(bank.dest));
    letter = d->letters({}).letters.at(0).id;
  }
  std::set<std::string> acknowledged;
  int next = 0;
  for (int killAfter : {1, 7, 19, 40}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int first = next;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      auto d = Desk::open(data, who);
      for (int i = first;; ++i) {
        // _exit leaves without running the exit handlers and stream flushes inherited from the
        // test process.
        if (d->attend(letter, i % 2 == 0, "n" + std::to_string(i))) _exit(3);
        if (write(fds[1], &i, sizeof i) != sizeof i) _exit(4);
      }
    }
    // While the parent held this write end open, the draining read after the kill would never see
    // the end of the pipe.
    close(fds[1]);
    int i = 0, got = 0;
    while (got < killAfter && read(fds[0], &i, sizeof i) == sizeof i) {
      acknowledged.insert("n" + std::to_string(i));
      ++got;
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    // What it acknowledged between the last read and its death counts too.
    while (read(fds[0], &i, sizeof i) == sizeof i) acknowledged.insert("n" + std::to_string(i));
    close(fds[0]);
    // The child may have stored a decision it never got to acknowledge. The gap keeps the next
    // round from reusing that note: after a last number of 6 it starts at 1006.
    next = i + 1000;
  }
  auto d = Desk::open(data, who);
  EXPECT_EQ(d->state().notice, "");
  auto [proof, err] = d->proof("Banco Uno", "2026-01-05");
  ASSERT_FALSE(err) << err.message();
  std::set<std::string> kept;
  for (const auto& row : proof.rows)
    if (row[2] == "Atendido" || row[2] == "Reabierto") kept.insert(row[10]);
  for (const auto& note : acknowledged) EXPECT_TRUE(kept.count(note)) << note;
  // The rounds acknowledge at least 1 + 7 + 19 + 40 = 67 distinct notes.
  EXPECT_GE(acknowledged.size(), 67u);
}

TEST(DeskFiles, AreTheOwnersAlone) {
  testing::TempDir tmp;
  const fs::path data = tmp.path() / "Tandril";
  Bank bank(tmp.path());
  bank.firstRun();
  auto d = Desk::open(data);
  ASSERT_FALSE(d->indexDestination(bank.dest));
  ASSERT_FALSE(d->attend(d->letters({}).letters.at(0).id, true, ""));
  // The desk must still be open here, because SQLite normally deletes the -wal file when the last
  // connection closes.
  for (const char* name : {"orvelo.db", "orvelo.db-wal", "orvelo-decisiones.log"}) {
    EXPECT_EQ(fs::status(data / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << name;
  }
}

}  // namespace
}  // namespace orvelo::desk
