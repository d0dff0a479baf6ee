// A portal session against the fake portal, with a fresh folder and a fake clock per test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "portal/portal.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/fake_portal.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::portal {

inline testing::FakePortalConfig oneAccount() {
  testing::FakePortalConfig c;
  // User, password, CASFIM and entity name, in that order. The first two must match the defaults
  // of session().
  c.accounts = {{"ana", "s3creta", "001234", "Banco Ejemplo, S.A."}};
  return c;
}

class PortalTest : public ::testing::Test {
 protected:
  // Must run before session(), which reads the portal's base address. A second call replaces the
  // running portal, and sessions opened on the earlier one no longer reach it.
  void start(testing::FakePortalConfig config = oneAccount()) {
    fake = std::make_unique<testing::FakePortal>(std::move(config));
  }
  Portal session(const std::string& user = "ana", const std::string& pass = "s3creta") {
    return NewPortal(fake->base(), user, pass, diag().string());
  }
  std::filesystem::path diag() const { return dir.path() / "_diagnostico"; }
  std::string diagFile(const std::string& name) const { return testing::slurp(diag() / name); }
  // Pauses add up over the whole test; nothing here resets them between calls.
  std::vector<base::milliseconds> waits() { return clock.sleeps(); }

  testing::TempDir dir;
  testing::FakeClock clock;
  std::unique_ptr<testing::FakePortal> fake;
};

inline testing::FakeResponse html(const std::string& body, int status = 200) {
  return {status, "text/html; charset=utf-8", body, {}};
}

}  // namespace orvelo::portal
