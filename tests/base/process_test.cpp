#include "base/process.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/path_text.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using orvelo::base::Launch;
using orvelo::base::pathFromText;
using orvelo::base::runWaited;

const std::filesystem::path kProbe = pathFromText(PROCESS_PROBE);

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

TEST(Process, PriorityIsLoweredOnlyWhenAsked) {
  auto normal = runWaited({kProbe, {"nice"}});
  Launch low{kProbe, {"nice"}};
  low.lowerPriority = true;
  auto lowered = runWaited(low);
  ASSERT_TRUE(normal.err.ok() && lowered.err.ok());
  EXPECT_NE(normal.value.output, lowered.value.output);
  EXPECT_TRUE(lowered.value.output == "10\n" || lowered.value.output == "below\n")
      << lowered.value.output;
}

TEST(Process, AProgramThatCannotStartIsNamed) {
  orvelo::testing::TempDir dir;
  auto missing = dir.path() / "no-existe.exe";
  auto r = runWaited({missing, {}});
  ASSERT_FALSE(r.err.ok());
  EXPECT_NE(r.err.message().find("no se pudo iniciar"), std::string::npos) << r.err.message();
  EXPECT_NE(r.err.message().find("no-existe.exe"), std::string::npos) << r.err.message();
}

}  // namespace
