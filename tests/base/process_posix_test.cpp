#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "base/path_text.hpp"
#include "base/process.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using orvelo::base::Launch;
using orvelo::base::runWaited;

const std::filesystem::path kProbe = orvelo::base::pathFromText(PROCESS_PROBE);

std::string outputOf(const Launch& launch) {
  auto [child, err] = orvelo::base::start(launch);
  EXPECT_TRUE(err.ok()) << err.message();
  std::string got;
  char buf[256];
  while (size_t n = child.read(buf, sizeof buf)) got.append(buf, n);
  return got;
}

// A descriptor some library opened without O_CLOEXEC must not reach a child, whichever way
// it starts.
TEST(ProcessPosix, OnlyTheStandardDescriptorsReachAChild) {
  orvelo::testing::TempDir dir;
  // Above the descriptors a start puts in place for itself, which would hide a leak.
  int opened = open((dir.path() / "secreto").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(opened, 3);
  int leak = fcntl(opened, F_DUPFD, 20);
  close(opened);
  ASSERT_GE(leak, 20);
  auto waited = runWaited({kProbe, {"fd", std::to_string(leak)}});
  ASSERT_TRUE(waited.err.ok()) << waited.err.message();
  EXPECT_EQ(waited.value.output, "closed\n");
  EXPECT_EQ(outputOf({kProbe, {"fd", std::to_string(leak)}}), "closed\n");

  // The detached child reports through a FIFO, which its open blocks on until the test
  // reads: no waiting on a clock.
  auto fifo = dir.path() / "respuesta";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_TRUE(orvelo::base::startDetached("/bin/sh",
                                          {"-c", "\"$0\" fd " + std::to_string(leak) + " > \"$1\"",
                                           kProbe.string(), fifo.string()},
                                          dir.path())
                  .ok());
  std::ifstream answer(fifo);
  std::string line;
  std::getline(answer, line);
  EXPECT_EQ(line, "closed");
  close(leak);
}

// What runs is the open file, whatever the name says, and the file itself does not stay
// open in the child.
TEST(ProcessPosix, AChildStartsFromItsOpenImage) {
  int image = open(kProbe.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(image, 3);
  Launch l{"/no/existe/sonda", {"fd", std::to_string(image)}};
  l.image = image;
  EXPECT_EQ(outputOf(l), "closed\n");
  l.args = {"fd", "4"};
  EXPECT_EQ(outputOf(l), "closed\n");
  close(image);
}

TEST(ProcessPosix, ABareNameIsLookedUpOnPath) {
  auto r = runWaited({"sh", {"-c", "echo hola; exit 4"}});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 4);
  EXPECT_EQ(r.value.output, "hola\n");
  auto [child, err] = orvelo::base::start({"sh", {"-c", "echo hola; kill -9 $$"}});
  ASSERT_TRUE(err.ok()) << err.message();
  char buf[16];
  EXPECT_EQ(std::string(buf, child.read(buf, sizeof buf)), "hola\n");
  auto [end, waitErr] = child.wait();
  ASSERT_TRUE(waitErr.ok()) << waitErr.message();
  EXPECT_EQ(end.exitCode, 128 + 9);
  EXPECT_EQ(end.failure().message(), "signal: killed");
}

}  // namespace
