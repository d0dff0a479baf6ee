/*
 * Checks that readFile returns every byte of a file, whether it is empty, holds NULs, is large or
 * announces no size, and that a missing file gives an error naming its path.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::base {
namespace {

TEST(ReadFile, WholeFileWhateverItsAnnouncedSize) {
  testing::TempDir t;
  // The odd 7 bytes keep the length from being a multiple of a round buffer size, so the last read
  // is partial.
  std::string big(3 * 1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131);
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), big}) {
    testing::spit(t.path() / "f", bytes);
    auto [data, err] = readFile(t.path() / "f");
    EXPECT_TRUE(err.ok()) << err.message();
    EXPECT_EQ(data, bytes);
  }
  // Files that announce no size still read to their end.
  auto [status, err] = readFile("/proc/self/status");
  EXPECT_TRUE(err.ok());
  EXPECT_NE(status.find("VmRSS"), std::string::npos);

  auto missing = readFile(t.path() / "missing");
  EXPECT_EQ(missing.err.message(), "no se pudo abrir " + (t.path() / "missing").string());
}

}  // namespace
}  // namespace orvelo::base
