// The self-update of the running Orvelo.exe under Windows: a copy of the real program, started
// from a folder of its own, reads a signed manifest from a fake update server, downloads
// the newer executable, swaps it in while running, starts it with "--actualizado" and ends.
// The newer version is a stand-in (new_version.cpp) that answers "17" on the port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/path_text.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/update/fake_update_server.hpp"
#include "tests/windows/program.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::testing::EnvGuard;
using orvelo::testing::FakeUpdateServer;
using orvelo::testing::get;
using orvelo::testing::post;
using orvelo::testing::Program;
using orvelo::testing::sha256Hex;
using orvelo::testing::slurp;
using orvelo::testing::TempDir;

// The makers' side with the key this build of the program trusts.
std::string signUpdate(const std::string& version, const std::string& digest) {
  unsigned char seed[crypto_sign_SEEDBYTES];
  const std::string seedHex = slurp(ORVELO_UPDATE_SEED_FILE);
  EXPECT_EQ(
      sodium_hex2bin(seed, sizeof seed, seedHex.data(), seedHex.size(), "\r\n", nullptr, nullptr),
      0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_seed_keypair(pk, sk, seed);
  const std::string message = orvelo::update::UpdateMessage(version, digest);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), sk);
  char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
  return b64;
}

class RunningSwap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    fs::create_directories(folder);
    fs::copy_file(ORVELO_EXE, exe);
    fs::create_directories(elsewhere);
    program = std::make_unique<Program>(exe, elsewhere);
    ASSERT_TRUE(program->started());
    api = orvelo::testing::apiHeaders(t.appData());
    ASSERT_TRUE(orvelo::testing::answersOnThePort(api)) << "another program may hold the port";
  }
  void TearDown() override {
    // Whichever version holds the port is asked to end (the old one also ends with the test),
    // and the port is free again before the next case may want it.
    post("/api/quit", api, "");
    for (int i = 0; i < 100 && get("/api/version", api); ++i) {
      orvelo::base::sleepFor(std::chrono::milliseconds(100));
    }
  }

  // Publishes a manifest for version 17 with `digest` (and a signature that fits it unless
  // `forged`), then has the program check it; returns the update state it answers.
  nlohmann::json publish(const std::string& digest, bool forged = false) {
    orvelo::update::updateInfo m{"17",
                                 server.url("/Orvelo-17.exe"),
                                 digest,
                                 signUpdate("17", forged ? sha256Hex("otro") : digest),
                                 "Versión de prueba",
                                 "2026-12-21"};
    server.serve("/manifest.json", 200, orvelo::testing::manifestJson(m));
    return answer(post("/api/update", api, R"({"Action":"check"})"));
  }
  static nlohmann::json answer(const httplib::Result& res) {
    if (!res || res->status != 200) return nlohmann::json::object();
    return nlohmann::json::parse(res->body);
  }
  // The refusal the page would show for an installation, with the running version kept.
  std::string refusedInstall() {
    auto res = post("/api/update", api, R"({"Action":"apply"})");
    if (!res) return "no answer";
    EXPECT_EQ(res->status, 500) << res->body;
    EXPECT_EQ(slurp(exe), slurp(ORVELO_EXE));
    EXPECT_FALSE(fs::exists(folder / "Orvelo.nuevo.exe"));
    EXPECT_FALSE(program->exitWithin(0).has_value());
    return res->body;
  }

  FakeUpdateServer server;
  TempDir t;
  EnvGuard noBrowser{"CNBV_NOBROWSER", "1"};
  EnvGuard appData{"APPDATA", orvelo::base::pathText(t.appData())};
  EnvGuard updateURL{"CNBV_UPDATE_URL", server.url("/manifest.json")};
  const fs::path folder = t.path() / "Programa con ñ";
  const fs::path exe = folder / "Orvelo.exe";
  const fs::path elsewhere = t.path() / "otra carpeta";
  const std::string newVersion = slurp(ORVELO_NEW_VERSION_EXE);
  std::unique_ptr<Program> program;
  httplib::Headers api;
};

TEST_F(RunningSwap, FailedInstallationsLeaveTheRunningVersionInPlace) {
  const std::string digest = sha256Hex(newVersion);
  // A signature that does not verify is never offered, so there is nothing to install.
  nlohmann::json state = publish(digest, /*forged=*/true);
  EXPECT_EQ(state.value("available", true), false) << state;
  EXPECT_EQ(refusedInstall(), "no hay actualización disponible\n");

  struct Case {
    const char* what;
    int status;
    std::string served;
    const char* want;
  };
  for (const Case& c :
       {Case{"missing", 404, "", "el sitio respondió 404 al descargar la actualización\n"},
        Case{"other bytes", 200, newVersion + "x",
             "el archivo descargado no coincide con la versión publicada; no se instaló\n"}}) {
    server.serve("/Orvelo-17.exe", c.status, c.served, "application/octet-stream");
    state = publish(digest);
    EXPECT_EQ(state.value("available", false), true) << c.what << ": " << state;
    EXPECT_EQ(refusedInstall(), c.want) << c.what;
    state = answer(post("/api/update", api, "{}"));
    EXPECT_EQ(state.value("busy", true), false) << c.what;
    EXPECT_EQ(state.value("error", ""), std::string(c.want, std::strlen(c.want) - 1)) << c.what;
  }
}

TEST_F(RunningSwap, NewVersionTakesThePlaceAndThePortAndTheOldFileGoes) {
  server.serve("/Orvelo-17.exe", 200, newVersion, "application/octet-stream");
  // The digest as the makers may write it, in upper case.
  std::string digest = sha256Hex(newVersion);
  for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  nlohmann::json state = publish(digest);
  ASSERT_EQ(state.value("available", false), true) << state;
  EXPECT_EQ(state.value("version", ""), "17");

  auto res = post("/api/update", api, R"({"Action":"apply"})");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  EXPECT_EQ(answer(res).value("busy", false), true);
  // The old process ends by itself, with code 0, once the new one has started.
  EXPECT_EQ(program->exitWithin(30), std::optional<DWORD>(0));

  // The new version answers on the port, from the running executable's own path.
  bool seventeen = false;
  for (int i = 0; i < 200 && !seventeen; ++i) {
    auto v = get("/api/version", api);
    seventeen = v && v->body == "{\"version\":\"17\"}";
    if (!seventeen) orvelo::base::sleepFor(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(seventeen);
  EXPECT_EQ(slurp(exe), newVersion);
  const fs::path report = folder / "arranque.txt";
  for (int i = 0; i < 100 && !fs::exists(report); ++i) {
    orvelo::base::sleepFor(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(slurp(report), "argumentos: --actualizado\ncarpeta: " + orvelo::base::pathText(folder) +
                               "\nanterior: borrado\n");
  EXPECT_FALSE(fs::exists(folder / "Orvelo.anterior.exe"));
  EXPECT_FALSE(fs::exists(folder / "Orvelo.nuevo.exe"));
}

}  // namespace
