// The portal session over HTTPS through Schannel: trust comes only from the system's
// certificate store. The TLS fronts run on the Linux side (portal_tls.py, started by the
// suite's fixture) and pass every connection to the fake portal this test runs.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "portal/portal.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::portal {
namespace {

namespace fs = std::filesystem;
using testing::slurp;

const fs::path kFronts = ORVELO_TLS_DIR;

std::string frontBase(const std::string& host, const char* front) {
  std::string port = slurp(kFronts / (std::string(front) + ".port"));
  return "https://" + host + ":" + port;
}

// The test authority in CurrentUser\Root, where a user's own trusted roots live, for as
// long as the object lives.
class InstalledAuthority {
 public:
  explicit InstalledAuthority(const std::string& der) {
    store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store_) return;
    added_ = CertAddEncodedCertificateToStore(
                 store_, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                 static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, &cert_) != 0 &&
             // Written through to the registry now, where every new chain looks.
             CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr) != 0;
  }
  ~InstalledAuthority() {
    if (cert_) CertDeleteCertificateFromStore(cert_);  // also frees the context
    if (store_) CertCloseStore(store_, 0);
  }
  bool ok() const { return added_; }

 private:
  HCERTSTORE store_ = nullptr;
  PCCERT_CONTEXT cert_ = nullptr;
  bool added_ = false;
};

class Https : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FakePortalConfig c;
    c.accounts = {{"ana", "s3creta", "001234", "Banco Ejemplo, S.A."}};
    c.notices = {{"7", "Aviso de prueba", "2/1/2024", true, {{"Oficio", pdf}}, {}}};
    fake = std::make_unique<testing::FakePortal>(std::move(c));
    // Where the fronts send what arrives; written whole, as they read it at each connection.
    testing::spit(kFronts / "backend.port.new", std::to_string(fake->port()));
    fs::rename(kFronts / "backend.port.new", kFronts / "backend.port");
  }

  const std::string pdf = testing::samplePDF(200000);
  testing::TempDir dir;
  testing::FakeClock clock;
  std::unique_ptr<testing::FakePortal> fake;
};

TEST_F(Https, TrustedAuthoritySignsInListsAndDownloads) {
  InstalledAuthority ca(slurp(kFronts / "ca.der"));
  ASSERT_TRUE(ca.ok()) << GetLastError();
  Portal p = NewPortal(frontBase("localhost", "trusted"), "ana", "s3creta", "");
  base::Error login = p.Login();
  ASSERT_TRUE(login.ok()) << login.message();
  EXPECT_EQ(p.Casfim, "001234");
  EXPECT_EQ(p.RazonSocial, "Banco Ejemplo, S.A.");

  auto [notices, err] = p.FindNotices("2024-01-01", {}, [](const std::string&) {});
  ASSERT_TRUE(err.ok()) << err.message();
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].Files.size(), 1u);
  EXPECT_EQ(notices[0].Files[0].URL.rfind(p.Base + "/", 0), 0u) << notices[0].Files[0].URL;
  const fs::path dest = dir.path() / "Aviso 7" / "Oficio.pdf";
  base::Error down = p.Download(notices[0].Files[0].URL, dest);
  ASSERT_TRUE(down.ok()) << down.message();
  EXPECT_EQ(slurp(dest), pdf);
  EXPECT_EQ(p.Down(), "");
  // Everything went through the front: the session cookie came back over TLS.
  EXPECT_GE(fake->logins(), 1);
}

// What is refused: a certificate for another name than the one asked for (even from the
// installed authority), and one from an authority the store does not hold. Either way the
// user reads that the portal cannot be reached, and nothing of the page arrives.
TEST_F(Https, WrongNameOrUnknownAuthorityIsRefused) {
  InstalledAuthority ca(slurp(kFronts / "ca.der"));
  ASSERT_TRUE(ca.ok()) << GetLastError();
  struct Case {
    const char* what;
    std::string base;
  };
  for (const Case& c : {Case{"another name", frontBase("127.0.0.1", "trusted")},
                        Case{"unknown authority", frontBase("localhost", "unknown")}}) {
    fake->clearRequests();
    Portal p = NewPortal(c.base, "ana", "s3creta", "");
    base::Error err = p.Login();
    EXPECT_EQ(err.message(),
              "sin conexión con el portal: el servidor no presentó un certificado de confianza "
              "para su nombre")
        << c.what;
    EXPECT_EQ(p.Casfim, "") << c.what;
    EXPECT_EQ(p.Down(),
              "No hay conexión con el portal de la CNBV. Revisa tu conexión a internet o intenta "
              "más tarde.")
        << c.what;
    EXPECT_TRUE(fake->requests().empty()) << c.what << ": a request passed the handshake";
  }
}

}  // namespace
}  // namespace orvelo::portal
