// Registration on Linux and macOS, run for real: the crontab and systemd user units through
// stand-ins first on PATH, and the machine's own user service manager where it has one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "schedule/schedule.hpp"
#include "tests/schedule/plans.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::schedule {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::slurp;
using testing::spit;
using testing::TempDir;

using test::has;
using test::workdays;

// Registration run for real through stand-ins first on PATH.
class Register : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = dir_.path() / "bin";
    fs::create_directories(bin_);
    for (const char* tool : {"crontab", "systemctl"}) {
      // Copies are used so that a test can delete a tool, as the one without any scheduler does,
      // and leave the test data alone.
      fs::copy_file(testing::dataPath(std::string("schedule/") + tool), bin_ / tool);
      fs::permissions(bin_ / tool, fs::perms::owner_all);
    }
    // The copies come first on PATH and so win over the machine's own tools. The guards are built
    // here because their values depend on paths known only now.
    path_.emplace("PATH", bin_.string() + ":/usr/bin:/bin");
    table_.emplace("CRONTAB_STANDIN", (dir_.path() / "crontab.txt").string());
    calls_.emplace("SYSTEMCTL_STANDIN", (dir_.path() / "systemctl.txt").string());
    host_.exe = "/opt/orvelo/orvelo";
    host_.dataDir = dir_.appData() / "Tandril";
    // Keeps the unit files of these tests out of the user's real unit folder.
    host_.unitDir = dir_.path() / "units";
  }

  // A missing file reads as an empty table, so a test need not create one first.
  std::string table() {
    return fs::exists(dir_.path() / "crontab.txt") ? slurp(dir_.path() / "crontab.txt") : "";
  }
  std::string calls() {
    return fs::exists(dir_.path() / "systemctl.txt") ? slurp(dir_.path() / "systemctl.txt") : "";
  }

  // Declared first and so destroyed last, after the environment guards whose values point into it.
  TempDir dir_;
  fs::path bin_;
  std::optional<EnvGuard> path_, table_, calls_;
  Host host_;
};

// What cron hands the shell of a crontab command: everything up to the first unescaped %,
// a backslash before % dropped; a backslash escapes only the character after it.
std::string asCronRuns(std::string_view command) {
  std::string out;
  bool escaped = false;
  for (char c : command) {
    if (escaped) {
      escaped = false;
      if (c == '%') {
        out.back() = '%';
        continue;
      }
    } else if (c == '%') {
      break;
    } else if (c == '\\') {
      escaped = true;
    }
    out += c;
  }
  return out;
}

// The crontab line's command, read as cron reads it and run by the shell, starts the
// program at its own path, whatever backslashes, percent signs and quotes the path holds.
TEST(CronLine, TheShellGetsTheProgramPathExactly) {
  TempDir dir;
  for (const std::string name :
       {"back\\%slash", "100%", "a\\\\%b", "o's\\%", "%%x", "\\", "x\\'%"}) {
    const fs::path exe = dir.path() / name / "orvelo";
    fs::create_directories(exe.parent_path());
    const fs::path said = dir.path() / "said";
    spit(exe, "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$1\" > '" + said.string() + "'\n");
    fs::permissions(exe, fs::perms::owner_all);
    fs::remove(said);
    const std::string table = crontabWith("", workdays(), exe.string());
    const std::string line = table.substr(0, table.find('\n'));
    // Five time fields, then the command.
    size_t at = 0;
    for (int field = 0; field < 5; ++field) at = line.find(' ', at) + 1;
    const std::string command = asCronRuns(line.substr(at));
    ASSERT_EQ(command.find("# orvelo-programada"), command.size() - 19) << name << ": " << line;
    std::string quoted = "'";
    for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    ASSERT_EQ(std::system(("/bin/sh -c " + quoted + "'").c_str()), 0) << name;
    EXPECT_EQ(slurp(said), exe.string() + "|--programada") << name << ": " << line;
  }
}

TEST_F(Register, WithoutAUserServiceManagerUsesTheCrontab) {
  EnvGuard down("SYSTEMCTL_STANDIN_DOWN", "1");
  spit(dir_.path() / "crontab.txt", "30 2 * * * /usr/bin/respaldo\n");
  ASSERT_TRUE(registerPlan(workdays(), host_).ok());
  EXPECT_EQ(table(), crontabWith("30 2 * * * /usr/bin/respaldo\n", workdays(), host_.exe));

  plan::Programa changed = workdays();
  changed.Times = {"10:00"};
  ASSERT_TRUE(registerPlan(changed, host_).ok());
  EXPECT_TRUE(has(table(), "0 10 * * 1,2,3,4,5 "));
  EXPECT_FALSE(has(table(), "0 9 * * "));

  plan::Programa off = changed;
  off.On = false;
  ASSERT_TRUE(registerPlan(off, host_).ok());
  EXPECT_EQ(table(), "30 2 * * * /usr/bin/respaldo\n");
}

TEST_F(Register, AnUnreadableCrontabIsNeverWrittenOver) {
  EnvGuard down("SYSTEMCTL_STANDIN_DOWN", "1");
  spit(dir_.path() / "crontab.txt", "30 2 * * * /usr/bin/respaldo\n");
  // If a failed "crontab -l" were taken for an empty table, writing the plan would erase the
  // user's own line.
  EnvGuard broken("CRONTAB_STANDIN_FAIL", "1");
  base::Error err = registerPlan(workdays(), host_);
  EXPECT_EQ(err.message(),
            "no se pudo registrar la descarga programada (crontab -l terminó con el código 1: "
            "crontab: cannot open spool: Permission denied)");
  EXPECT_EQ(table(), "30 2 * * * /usr/bin/respaldo\n");
}

TEST_F(Register, NeitherSchedulerIsASpanishRefusal) {
  EnvGuard down("SYSTEMCTL_STANDIN_DOWN", "1");
  fs::remove(bin_ / "crontab");
  // PATH is narrowed to the copies alone, otherwise a crontab in /usr/bin would be found after the
  // copy is removed.
  EnvGuard path("PATH", bin_.string());
  EXPECT_EQ(registerPlan(workdays(), host_).message(),
            "no se pudo registrar la descarga programada: este equipo no tiene systemd de usuario "
            "ni crontab");
}

TEST_F(Register, WithAUserServiceManagerInstallsTheTimerAndDropsOldCronLines) {
  spit(dir_.path() / "crontab.txt", crontabWith("MAILTO=ana\n", workdays(), host_.exe));
  ASSERT_TRUE(registerPlan(workdays(), host_).ok());
  EXPECT_EQ(slurp(host_.unitDir / "orvelo-programada.timer"), systemdTimer(workdays()));
  EXPECT_EQ(slurp(host_.unitDir / "orvelo-programada.service"), systemdService(host_.exe));
  EXPECT_EQ(calls(),
            "--user show-environment\n--user daemon-reload\n--user enable orvelo-programada.timer\n"
            "--user restart orvelo-programada.timer\n");
  EXPECT_EQ(table(), "MAILTO=ana\n");

  fs::remove(dir_.path() / "systemctl.txt");
  plan::Programa off = workdays();
  off.On = false;
  ASSERT_TRUE(registerPlan(off, host_).ok());
  EXPECT_FALSE(fs::exists(host_.unitDir / "orvelo-programada.timer"));
  EXPECT_FALSE(fs::exists(host_.unitDir / "orvelo-programada.service"));
  EXPECT_EQ(calls(),
            "--user show-environment\n--user disable --now orvelo-programada.timer\n"
            "--user daemon-reload\n");
}

// Against the machine's own user service manager, where it has one: in the user's real unit
// folder (the only one the manager reads), under a name of the test's own so that a real
// registration is never touched, and removed again.
TEST(RegisterSystemd, RealUserTimer) {
  auto probe = runCommand("systemctl", {"--user", "show-environment"});
  if (probe.err || probe.value.exitCode != 0)
    GTEST_SKIP() << "no user service manager here (systemctl --user show-environment failed)";
  Host host = processHost({});
  host.exe = "/bin/true";
  host.unitName = "orvelo-programada-prueba-" + std::to_string(getpid());
  const std::string timer = host.unitName + ".timer";
  ASSERT_TRUE(registerPlan(workdays(), host).ok());
  auto listed = runCommand("systemctl", {"--user", "list-timers", "--all", timer});
  EXPECT_TRUE(has(listed.value.output, timer)) << listed.value.output;
  plan::Programa off = workdays();
  off.On = false;
  EXPECT_TRUE(registerPlan(off, host).ok());
  EXPECT_FALSE(fs::exists(host.unitDir / timer));
}

TEST(RunCommand, PassesInputAndReadsOutputAndExitCode) {
  // The input is larger than a usual pipe buffer. Were it all written before any output was read,
  // cat would block on its full output and both sides would wait forever.
  auto r = runCommand("sh", {"-c", "cat; echo fin >&2; exit 3"}, std::string(200000, 'x'));
  ASSERT_TRUE(r.err.ok());
  EXPECT_EQ(r.value.exitCode, 3);
  EXPECT_EQ(r.value.output.size(), 64u * 1024);  // kept output is bounded
  // A program that cannot be started is reported through err, unlike one that runs and exits with
  // a code other than zero.
  EXPECT_FALSE(runCommand("/no/such/program", {}).err.ok());
}

}  // namespace
}  // namespace orvelo::schedule
