#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/portal/fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::portal {
namespace {

using testing::FakeRequest;
using testing::FakeResponse;

// The portal's hosts live under gob.mx, a registered suffix: its cookies follow the standard
// domain, path, secure and expiry rules with no public-suffix list, so a cookie for gob.mx
// is kept. The fake portal stands for every host as the session's HTTP proxy, so each case
// can set a cookie from siti.cnbv.gob.mx and see what a request to another address carries.
class CookieRules : public PortalTest {
 protected:
  void SetUp() override {
    start();
    proxy_.emplace("http_proxy", fake->base());
  }

 private:
  std::optional<testing::EnvGuard> proxy_;
};

struct CookieCase {
  const char* setCookie;  // sent with the answer to http://siti.cnbv.gob.mx/set
  const char* next;       // the address asked next
  bool sent;              // whether that request carries the cookie
};

const CookieCase kCases[] = {
    {"S=1; Domain=gob.mx; Path=/", "http://siti.cnbv.gob.mx/b", true},
    {"S=1; Domain=gob.mx; Path=/", "http://www.gob.mx/b", true},
    {"S=1; Domain=.cnbv.gob.mx", "http://otro.cnbv.gob.mx/b", true},
    {"S=1", "http://siti.cnbv.gob.mx/b", true},
    {"S=1", "http://otro.cnbv.gob.mx/b", false},
    {"S=1; Domain=otro.gob.mx", "http://otro.gob.mx/b", false},
    {"S=1; Domain=gob.mx", "http://www.sat.mx/b", false},
    {"S=1; Path=/a", "http://siti.cnbv.gob.mx/a/x", true},
    {"S=1; Path=/a", "http://siti.cnbv.gob.mx/b", false},
    {"S=1; Secure", "http://siti.cnbv.gob.mx/b", false},
    {"S=1; Max-Age=0", "http://siti.cnbv.gob.mx/b", false},
    {"S=1; Expires=Wed, 01 Jan 2020 00:00:00 GMT", "http://siti.cnbv.gob.mx/b", false},
};

TEST_F(CookieRules, StandardRulesWithoutAPublicSuffixList) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.setCookie) + " then " + c.next);
    fake->setHook([&](const FakeRequest& r) -> std::optional<FakeResponse> {
      FakeResponse ok = html("<p>ok</p>");
      if (r.path == "http://siti.cnbv.gob.mx/set") ok.headers.emplace("Set-Cookie", c.setCookie);
      return ok;
    });
    fake->clearRequests();
    Portal p = NewPortal("http://siti.cnbv.gob.mx", "ana", "s3creta", "");
    ASSERT_FALSE(p.get("http://siti.cnbv.gob.mx/set").err);
    ASSERT_FALSE(p.get(c.next).err);
    auto reqs = fake->requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, c.next);
    EXPECT_EQ(reqs[1].header("Cookie") == "S=1", c.sent) << reqs[1].header("Cookie");
  }
}

}  // namespace
}  // namespace orvelo::portal
