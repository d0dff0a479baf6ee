// Instances of different versions prove to each other that they hold the same key, so the
// digest must be the standard one, whatever the key's length.
#include "base/secret.hpp"

#include <gtest/gtest.h>

#include <set>

namespace orvelo::base {
namespace {

TEST(Secret, KeyedDigestIsHmacSha256) {
  struct Case {
    std::string key, message, want;
  } cases[] = {
      // RFC 4231, cases 1, 2 and 6 (a key longer than the hash's block).
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) EXPECT_EQ(hmacHex(c.key, c.message), c.want) << c.message;
}

TEST(Secret, RandomKeysAreHexOfTheAskedLengthAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string k = randomHex(32);
    ASSERT_EQ(k.size(), 64u);
    EXPECT_EQ(k.find_first_not_of("0123456789abcdef"), std::string::npos) << k;
    EXPECT_TRUE(seen.insert(k).second) << k;
  }
}

TEST(Secret, ComparisonIsExact) {
  EXPECT_TRUE(sameSecret("ab12", "ab12"));
  EXPECT_TRUE(sameSecret("", ""));
  EXPECT_FALSE(sameSecret("ab12", "ab13"));
  EXPECT_FALSE(sameSecret("ab12", "ab1"));  // a prefix is not the key
  EXPECT_FALSE(sameSecret("ab1", "ab12"));
}

}  // namespace
}  // namespace orvelo::base
