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

using orvelo::base::runWaited;

const std::filesystem::path kProbe = orvelo::base::pathFromText(PROCESS_PROBE);

// A descriptor some library opened without O_CLOEXEC must not reach a child, whichever way
// it starts.
TEST(ProcessPosix, OnlyTheStandardDescriptorsReachAChild) {
  orvelo::testing::TempDir dir;
  int leak = open((dir.path() / "secreto").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leak, 3);
  auto waited = runWaited({kProbe, {"fd", std::to_string(leak)}});
  ASSERT_TRUE(waited.err.ok()) << waited.err.message();
  EXPECT_EQ(waited.value.output, "closed\n");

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

TEST(ProcessPosix, ABareNameIsLookedUpOnPath) {
  auto r = runWaited({"sh", {"-c", "echo hola; exit 4"}});
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(r.value.exitCode, 4);
  EXPECT_EQ(r.value.output, "hola\n");
}

}  // namespace
