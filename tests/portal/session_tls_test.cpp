// TLS against httplib's OpenSSL server, which the Windows build does not have; there the
// portal's HTTPS is tested through Schannel in tests/windows/tls.
#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <thread>

#include "portal/portal.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::portal {
namespace {

// A certificate no trusted root vouches for is refused: TLS is verified.
TEST(SessionTls, UntrustedCertificateIsATransportFailure) {
  httplib::SSLServer tls(testing::dataPath("portal/selfsigned-cert.pem").c_str(),
                         testing::dataPath("portal/selfsigned-key.pem").c_str());
  ASSERT_TRUE(tls.is_valid());
  tls.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hola", "text/plain");
  });
  int port = tls.bind_to_any_port("127.0.0.1");
  std::thread server([&] { tls.listen_after_bind(); });
  Portal p = NewPortal("https://127.0.0.1:" + std::to_string(port), "u", "p", "");
  Page page = p.get(p.Base + "/");
  EXPECT_EQ(page.err.message().rfind("sin conexión con el portal: ", 0), 0u) << page.err.message();
  EXPECT_EQ(page.body, "");
  tls.stop();
  server.join();
}

}  // namespace
}  // namespace orvelo::portal
