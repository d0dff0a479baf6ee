#include "base/process.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using orvelo::base::Child;
using orvelo::base::Launch;
using orvelo::base::pathFromText;
using orvelo::base::runWaited;

const std::filesystem::path kProbe = pathFromText(PROCESS_PROBE);

// What the child writes until its next newline, or to the end of its output.
std::string line(Child& child) {
  std::string got;
  char c = 0;
  while (child.read(&c, 1) == 1) {
    got += c;
    if (c == '\n') break;
  }
  return got;
}

std::string rest(Child& child) {
  std::string got;
  char buf[4096];
  while (size_t n = child.read(buf, sizeof buf)) got.append(buf, n);
  return got;
}

// Both ways at once: each answer comes before the next line is written, so the child reads
// and writes as it goes rather than at its end.
TEST(Process, AStartedChildAnswersEachLineAsItComes) {
  auto [child, err] = orvelo::base::start({kProbe, {"cat"}});
  ASSERT_TRUE(err.ok()) << err.message();
  for (const std::string word : {"uno", "dos ñ"}) {
    ASSERT_TRUE(child.write(word + "\n"));
    EXPECT_EQ(line(child), "got " + word + "\n");
  }
  child.closeInput();
  EXPECT_EQ(rest(child), "");
  auto [end, waitErr] = child.wait();
  ASSERT_TRUE(waitErr.ok()) << waitErr.message();
  EXPECT_EQ(end.exitCode, 5);
  EXPECT_EQ(end.failure().message(), "exit status 5");
}

// The probe's own child, tied to it and writing into the pipe the test reads, holds that
// pipe open for as long as it lives: the end of the output is the proof that it died with
// its parent. Without the tie the read would never end.
TEST(Process, ATiedChildEndsWithItsParent) {
  auto [parent, err] = orvelo::base::start({kProbe, {"parent"}});
  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(line(parent), "ready\n");
  parent.kill();
  EXPECT_EQ(rest(parent), "");
  auto [end, waitErr] = parent.wait();
  ASSERT_TRUE(waitErr.ok()) << waitErr.message();
  EXPECT_NE(end.exitCode, 0);
}

// In its place the program answers on this process's output and its exit code is this
// process's: the probe, run in the place of a probe that a waited run started.
TEST(Process, InPlaceTheProgramAnswersForThisProcess) {
  auto r = runWaited({kProbe, {"instead", "echo", "José"}});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 3);
  EXPECT_NE(r.value.output.find("[José]\nin=0\nerr\n"), std::string::npos) << r.value.output;
}

TEST(Process, ArgumentsFolderInputAndOutputReachBothWays) {
  orvelo::testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / pathFromText("carpeta con espacios ñ");
  std::filesystem::create_directories(folder);
  Launch l{kProbe, {"echo", "dos palabras", "comillas \" y \\", "José Ñúñez", ""}};
  l.folder = folder;
  // More input than a pipe holds, so that a child answering early cannot stall either side.
  auto r = runWaited(l, std::string(300000, 'x'));
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 3);
  const std::string& out = r.value.output;
  std::string cwdEnd = "carpeta con espacios ñ\n";
  size_t line = out.find('\n') + 1;
  ASSERT_EQ(out.rfind("cwd=", 0), 0u) << out;
  EXPECT_EQ(out.substr(line - cwdEnd.size(), cwdEnd.size()), cwdEnd) << out;
  EXPECT_EQ(out.substr(line),
            "[dos palabras]\n[comillas \" y \\]\n[José Ñúñez]\n[]\nin=300000\nerr\n");
}

TEST(Process, StandardErrorCanBeLeftOut) {
  Launch quiet{kProbe, {"echo"}};
  quiet.errorsToo = false;
  auto r = runWaited(quiet);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_TRUE(r.value.output.ends_with("in=0\n")) << r.value.output;
}

// The priority a child says it runs at, started waited or beside us.
std::string priority(const Launch& l, bool waited) {
  if (waited) {
    auto r = runWaited(l);
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    return r.value.output;
  }
  auto [child, err] = orvelo::base::start(l);
  EXPECT_TRUE(err.ok()) << err.message();
  return rest(child);
}

TEST(Process, PriorityIsLoweredOnlyWhenAsked) {
  for (bool waited : {true, false}) {
    SCOPED_TRACE(waited ? "waited" : "started");
    Launch low{kProbe, {"nice"}};
    low.lowerPriority = true;
    const std::string normal = priority({kProbe, {"nice"}}, waited);
    const std::string lowered = priority(low, waited);
    EXPECT_NE(normal, lowered);
    EXPECT_TRUE(lowered == "10\n" || lowered == "below\n") << lowered;
  }
}

TEST(Process, AProgramThatCannotStartIsNamed) {
  orvelo::testing::TempDir dir;
  auto missing = dir.path() / "no-existe.exe";
  for (const orvelo::base::Error& err :
       {runWaited({missing, {}}).err, orvelo::base::start({missing, {}}).err}) {
    ASSERT_FALSE(err.ok());
    EXPECT_NE(err.message().find("no se pudo iniciar"), std::string::npos) << err.message();
    EXPECT_NE(err.message().find("no-existe.exe"), std::string::npos) << err.message();
  }
}

}  // namespace
