/*
 * Checks how an update manifest is fetched, parsed, verified and turned into the shared update
 * state. The plain tests cover the parsing, signing, address and JSON functions alone; the
 * fixture's tests publish a manifest on a local server, run a check with a key made for the test,
 * and read the state afterwards. That state outlives a test, so it is reset around each one and
 * before each row of a table. Three outcomes are kept apart: an accepted update, a manifest that
 * was read but not accepted, and a check that failed before a manifest could be read.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "base/json.hpp"
#include "base/text.hpp"
#include "tests/support/fake_clock.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/update/fake_update_server.hpp"
#include "update/update.hpp"

namespace orvelo::update {
namespace {

using testing::FakeUpdateServer;
using testing::SigningKey;

// 05/03/2026 07:09:30 UTC.
const base::TimePoint kStart{std::chrono::seconds(1772694570)};
// No download is hashed against this; it only has to be the digest that the manifest names and the
// signature covers.
const std::string kDigest = testing::sha256Hex("orvelo 17");

// Holds the surroundings of a check: a fixed time zone and clock, a fresh signing key and a local
// server. The zone and the clock come first because the expected times, such as 07:09, depend on
// both.
class UpdateCheck : public ::testing::Test {
 protected:
  UpdateCheck() : tz_("TZ", "UTC"), clock_(kStart) {
    // The C library keeps the zone it last read, so the new TZ is loaded explicitly.
    tzset();
    testing::resetUpdateState();
  }
  ~UpdateCheck() override {
    testing::resetUpdateState();
    tzset();
  }

  // Members are given by position, so their order must match updateInfo. The signature is made
  // from the version and the digest; a test that alters either must sign again or expect a
  // refusal.
  updateInfo signedManifest(const std::string& version, const std::string& digest = kDigest) {
    return {version,
            server_.url("/orvelo.exe"),
            digest,
            key_.signUpdate(version, digest),
            "Mejoras en la descarga",
            "20/12/2026"};
  }
  void publish(const std::string& body, int status = 200) {
    server_.serve("/manifest.json", status, body);
  }
  // The check has finished when this returns, so the tests read the state straight away without
  // waiting.
  void check() { checkUpdate(server_.url("/manifest.json"), key_.publicKey()); }

  testing::EnvGuard tz_;
  testing::FakeClock clock_;
  SigningKey key_;
  FakeUpdateServer server_;
};

// One leading v is dropped before the spaces are trimmed, so "v 17 " gives 17 while " v17" gives
// 0. Text that is no whole number, or that overflows, gives 0, which is below 16 and so never
// counts as a newer version.
TEST(VersionNum, ReadsIntegersAfterOneLeadingV) {
  const struct {
    const char* text;
    long long want;
  } cases[] = {
      {"17", 17},
      {"v17", 17},
      {"V17", 17},
      {"+17", 17},
      {"-3", -3},
      {"00012", 12},
      {"v 17 ", 17},
      {"16", 16},
      {"17.1", 0},
      {" v17", 0},
      {"vv17", 0},
      {"", 0},
      {"v", 0},
      {"0x10", 0},
      {"1_000", 0},
      {"+", 0},
      {"99999999999999999999", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(versionNum(c.text), c.want) << '"' << c.text << '"';
}

// Both parts are trimmed, but only the digest is lowered, and the v of the version stays: "v17"
// and "17" need different signatures.
TEST(UpdateMessage, TrimsVersionAndLowersDigest) {
  EXPECT_EQ(UpdateMessage(" v17 \n", "\tABCdef "), "ORVELO-UPD|v17|abcdef");
}

// Reading stops after the first JSON value, so the text behind it does no harm. An unknown member
// may hold null, while a known one has to be text.
TEST(ReadManifest, TakesTheFirstValueAndTextMembersOnly) {
  auto m = readManifest(R"({"Version":"17","notas":"caf\u00e9","otro":null} y algo más)");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Version, "17");
  EXPECT_EQ(m->Notas, "café");
  EXPECT_EQ(m->Fecha, "");

  // The byte 0xff is not valid UTF-8 and is replaced by U+FFFD instead of failing the read. The
  // literal is split because the b would otherwise be taken as a further digit of the \x escape.
  auto invalid = readManifest(
      "{\"notas\":\"a\xff"
      "b\"}");
  ASSERT_TRUE(invalid.has_value());
  EXPECT_EQ(invalid->Notas, "a\uFFFDb");

  // One known member of the wrong type refuses the whole manifest, even when the others are good,
  // as in the row with a valid Version and a null SHA256.
  for (const char* bad :
       {R"({"version":17})", R"({"firma":true})", R"({"notas":{}})", R"({"fecha":null})",
        R"({"Version":"17","SHA256":null})", "null", "[]", "\"17\"", "{", "", "   "}) {
    EXPECT_FALSE(readManifest(bad).has_value()) << bad;
  }
}

// UpdateMessage trims and lowers the digest, so a digest with a trailing space yields the same
// message as the plain one; its refusal has to come from a check on the digest itself. The digest
// cut short is signed as it stands for the same reason: its signature matches, and only its length
// is wrong. Inside the Base64 text a line break is skipped, but a space is not.
TEST(VerifyUpdate, AcceptsOnlyAWholeSignatureOverTheExactDigest) {
  SigningKey key, other;
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string good = key.signUpdate("17", kDigest);
  std::string message = UpdateMessage("17", kDigest);
  const struct {
    const char* name;
    std::string version, digest, signature;
    bool want;
  } cases[] = {
      {"valid", "17", kDigest, good, true},
      {"white space around the signature", "17", kDigest, " \t" + good + "\r\n ", true},
      {"line break inside the signature", "17", kDigest,
       good.substr(0, 40) + "\r\n" + good.substr(40), true},
      {"digest in upper case", "17", upper, good, true},
      {"version with spaces around it", " 17 ", kDigest, good, true},
      {"digest with a trailing space", "17", kDigest + " ", good, false},
      {"digest cut short", "17", kDigest.substr(1), key.signUpdate("17", kDigest.substr(1)), false},
      {"signature of 63 bytes", "17", kDigest, key.sign(message, -1), false},
      {"signature of 65 bytes", "17", kDigest, key.sign(message, 1), false},
      {"signature that is not Base64", "17", kDigest, "firma*no*valida", false},
      {"space inside the signature", "17", kDigest, good.substr(0, 40) + " " + good.substr(40),
       false},
      {"another version", "18", kDigest, good, false},
      {"another digest", "17", testing::sha256Hex("otro"), good, false},
      {"another key", "17", kDigest, other.signUpdate("17", kDigest), false},
      {"empty signature", "17", kDigest, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyUpdate(c.version, c.digest, c.signature, key.publicKey()), c.want) << c.name;
  }
}

TEST(VerifyUpdate, BuiltInKeyIsTheMakersUnlessATestKeyWasConfigured) {
  std::string want = ORVELO_CONFIGURED_UPDATE_KEY;
  // An empty macro means that no test key was configured, and the built-in key is then expected.
  if (want.empty()) want = "2864f8a80b706181812f26cef5d0a5b8b184824e1c860435fdfd721aedb4c593";
  // Two digits for each of the 32 bytes, and one place for the closing null.
  char hex[2 * 32 + 1];
  sodium_bin2hex(hex, sizeof hex, updatePublicKey.data(), updatePublicKey.size());
  EXPECT_EQ(hex, base::toLower(want));
}

// A manifest that is read but not newer still counts as a completed check: Checked is set and
// CheckError stays empty.
TEST_F(UpdateCheck, NewerVersionsAreThoseAboveSixteen) {
  const struct {
    const char* version;
    bool newer;
  } cases[] = {{"17", true},    {"v17", true},   {"V17", true}, {"16", false},
               {"17.1", false}, {" v17", false}, {"15", false}, {"", false}};
  for (const auto& c : cases) {
    // An accepted update survives later checks, so without this reset the row for "16" would still
    // show the update from "V17".
    testing::resetUpdateState();
    publish(testing::manifestJson(signedManifest(c.version)));
    check();
    updateState s = getUpdateState();
    EXPECT_EQ(s.Available, c.newer) << c.version;
    EXPECT_EQ(s.Checked, "05/03/2026 07:09") << c.version;
    EXPECT_EQ(s.CheckError, "") << "a version that is not newer is no failure: " << c.version;
    // pendingUpdate and updState are shared and are read under the lock; `s` is a copy. The lock
    // ends with the row, before the next reset.
    std::lock_guard lock(updateMu);
    EXPECT_EQ(pendingUpdate.has_value(), c.newer) << c.version;
    if (c.newer) {
      EXPECT_EQ(updState.Version, c.version);
      EXPECT_EQ(updState.Notas, "Mejoras en la descarga");
      EXPECT_EQ(updState.Fecha, "20/12/2026");
      EXPECT_EQ(pendingUpdate->Archivo, server_.url("/orvelo.exe"));
      EXPECT_EQ(pendingUpdate->SHA256, kDigest);
    }
  }
}

// A refused signature still sets Checked, because the manifest itself was read; only CheckError
// tells why nothing was accepted.
TEST_F(UpdateCheck, ReadManifestsOnlySetCheckedUnlessSignedAndWhole) {
  std::string upper = kDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  updateInfo upperDigest = signedManifest("17", upper);
  updateInfo trailingSpace = signedManifest("17");
  trailingSpace.SHA256 += " ";
  // Signed over the digest with its space, so the refusal can't be blamed on a signature made for
  // other text.
  trailingSpace.Firma = key_.signUpdate("17", kDigest + " ");
  updateInfo spacedSignature = signedManifest("17");
  spacedSignature.Firma = "  " + spacedSignature.Firma + "\n";
  updateInfo shortSignature = signedManifest("17");
  shortSignature.Firma = key_.sign(UpdateMessage("17", kDigest), -1);
  updateInfo longSignature = signedManifest("17");
  longSignature.Firma = key_.sign(UpdateMessage("17", kDigest), 1);
  updateInfo foreign = signedManifest("17");
  // The temporary SigningKey has a key pair of its own, so this signature is well formed but does
  // not match key_.
  foreign.Firma = SigningKey().signUpdate("17", kDigest);
  const struct {
    const char* name;
    updateInfo manifest;
    bool accepted;
  } cases[] = {
      {"upper-case digest", upperDigest, true},
      {"signature with white space around it", spacedSignature, true},
      {"digest with a trailing space", trailingSpace, false},
      {"signature of 63 bytes", shortSignature, false},
      {"signature of 65 bytes", longSignature, false},
      {"signed with another key", foreign, false},
  };
  for (const auto& c : cases) {
    testing::resetUpdateState();
    publish(testing::manifestJson(c.manifest));
    check();
    updateState s = getUpdateState();
    EXPECT_EQ(s.Available, c.accepted) << c.name;
    EXPECT_EQ(s.Checked, "05/03/2026 07:09") << c.name;
    EXPECT_EQ(s.CheckError,
              c.accepted ? "" : "la firma del manifiesto de actualización no es válida")
        << c.name;
  }
}

TEST_F(UpdateCheck, ManifestKeysIgnoreLetterCase) {
  updateInfo m = signedManifest("v17");
  // The unknown "otro" may be a number, though a known member may not. Fecha is left out and must
  // come back empty, not as a failure.
  nlohmann::json j = {{"VERSION", m.Version}, {"Archivo", m.Archivo}, {"Sha256", m.SHA256},
                      {"FIRMA", m.Firma},     {"nOtAs", m.Notas},     {"otro", 5}};
  publish(j.dump());
  check();
  updateState s = getUpdateState();
  EXPECT_TRUE(s.Available);
  EXPECT_EQ(s.Version, "v17");
  EXPECT_EQ(s.Notas, "Mejoras en la descarga");
  EXPECT_EQ(s.Fecha, "");
}

// When no manifest can be read, Checked keeps its earlier time and only CheckError changes, unlike
// a refused signature, which moves Checked on.
TEST_F(UpdateCheck, FailedChecksChangeNothingButTheReason) {
  const std::string unreadable = "no se pudo leer el manifiesto de actualización";
  std::string valid = testing::manifestJson(signedManifest("17"));
  updateInfo padded = signedManifest("17");
  // 70000 characters of notes alone exceed the limit of 65536 bytes; the version, digest and
  // signature stay valid, so size is the one reason to refuse.
  padded.Notas = std::string(70000, 'n');
  nlohmann::json numberVersion = nlohmann::json::parse(valid);
  numberVersion["version"] = 17;
  nlohmann::json listNotes = nlohmann::json::parse(valid);
  // Two plain strings in braces make a JSON array here, not an object.
  listNotes["notas"] = {"a", "b"};
  nlohmann::json nullNotes = nlohmann::json::parse(valid);
  nullNotes["notas"] = nullptr;
  // The 404 and 500 rows carry the valid manifest, so the status alone must stop the check.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string reason;
  } cases[] = {
      {"404", 404, valid, "el servidor de actualizaciones respondió 404"},
      {"500", 500, valid, "el servidor de actualizaciones respondió 500"},
      {"body over 65536 bytes", 200, testing::manifestJson(padded), unreadable},
      {"version as a number", 200, numberVersion.dump(), unreadable},
      {"notes as a list", 200, listNotes.dump(), unreadable},
      {"notes that are null", 200, nullNotes.dump(), unreadable},
      {"a manifest that is null", 200, "null", unreadable},
      {"a list instead of an object", 200, "[" + valid + "]", unreadable},
      {"a text instead of an object", 200, "\"17\"", unreadable},
      {"cut short", 200, valid.substr(0, valid.size() - 2), unreadable},
      {"empty", 200, "", unreadable},
      {"not JSON", 200, "<html>mantenimiento</html>", unreadable},
  };
  for (const auto& c : cases) {
    testing::resetUpdateState();
    {
      // The reset precedes this, and the old time is put in by hand, so that a check that cleared
      // or renewed Checked would show.
      std::lock_guard lock(updateMu);
      updState.Checked = "01/01/2026 00:00";
    }
    publish(c.body, c.status);
    check();
    updateState s = getUpdateState();
    EXPECT_FALSE(s.Available) << c.name;
    EXPECT_EQ(s.Checked, "01/01/2026 00:00") << c.name;
    EXPECT_EQ(s.CheckError, c.reason) << c.name;
  }
}

TEST_F(UpdateCheck, UnreachableServerIsNamedAsTheReason) {
  // Nothing is expected to listen on port 1, so the connection is refused at once instead of
  // timing out.
  checkUpdate("http://127.0.0.1:1/manifest.json", key_.publicKey());
  updateState s = getUpdateState();
  EXPECT_EQ(s.Checked, "");
  EXPECT_EQ(s.CheckError,
            "no hay conexión con el servidor de actualizaciones (rechazó la conexión)");

  // This address redirects to itself, so the check ends only through its limit on redirects.
  server_.handle("/bucle.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/bucle.json");
  });
  checkUpdate(server_.url("/bucle.json"), key_.publicKey());
  EXPECT_EQ(getUpdateState().CheckError,
            "el servidor de actualizaciones redirigió demasiadas veces");
}

TEST_F(UpdateCheck, ManifestIsReachedThroughRedirects) {
  server_.handle("/viejo.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/manifest.json");
  });
  publish(testing::manifestJson(signedManifest("17")));
  checkUpdate(server_.url("/viejo.json"), key_.publicKey());
  EXPECT_TRUE(getUpdateState().Available);
}

TEST_F(UpdateCheck, RequestCarriesTheTimeAndTheProgramVersion) {
  // An empty object is a readable manifest without a version, enough for Checked to be set.
  publish("{}");
  check();
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/manifest.json");
  // `t` is the clock's time in Unix seconds, here kStart itself.
  EXPECT_EQ(seen[0].params, (std::map<std::string, std::string>{{"t", "1772694570"}}));
  EXPECT_EQ(seen[0].userAgent, "Orvelo/16");
  EXPECT_EQ(getUpdateState().Checked, "05/03/2026 07:09");
}

// Version 18 is accepted at 07:09. Six hours later the manifest for 16 sets Checked to 13:09 but
// leaves 18 pending, and the unreadable one after it changes only CheckError.
TEST_F(UpdateCheck, AcceptedUpdateStaysThroughLaterChecks) {
  publish(testing::manifestJson(signedManifest("18")));
  check();
  {
    std::lock_guard lock(updateMu);
    // Set by hand to stand for a download under way and an earlier error; later checks must leave
    // both alone.
    updState.Busy = true;
    updState.Error = "la descarga se interrumpió: sin red";
  }
  clock_.advance(std::chrono::hours(6));
  publish(testing::manifestJson(signedManifest("16")));
  check();
  EXPECT_EQ(getUpdateState().CheckError, "");
  publish("no es JSON");
  check();
  updateState s = getUpdateState();
  EXPECT_EQ(s.CheckError, "no se pudo leer el manifiesto de actualización");
  EXPECT_TRUE(s.Available);
  EXPECT_EQ(s.Version, "18");
  EXPECT_TRUE(s.Busy);
  EXPECT_EQ(s.Error, "la descarga se interrumpió: sin red");
  EXPECT_EQ(s.Checked, "05/03/2026 13:09");

  // A later accepted manifest replaces the pending one.
  publish(testing::manifestJson(signedManifest("19")));
  check();
  EXPECT_EQ(getUpdateState().Version, "19");
  EXPECT_EQ(getUpdateState().CheckError, "") << "a valid manifest clears the earlier failure";
  std::lock_guard lock(updateMu);
  EXPECT_EQ(pendingUpdate->Version, "19");
}

// The last argument is the number of checks. Each is followed by a wait of six hours, the last one
// too, so two checks make three sleeps.
TEST_F(UpdateCheck, PollerWaitsFiveSecondsThenSixHours) {
  publish("{}");
  pollUpdates(server_.url("/manifest.json"), key_.publicKey(), 2);
  using std::chrono::milliseconds;
  EXPECT_EQ(clock_.sleeps(), (std::vector<milliseconds>{milliseconds(5000), milliseconds(21600000),
                                                        milliseconds(21600000)}));
  auto seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  // Sleeping moves the fake clock: 1772694570 plus 5 s gives the first `t`, and 21600 s more gives
  // 1772716175 for the second.
  EXPECT_EQ(seen[0].params.at("t"), "1772694575");
  EXPECT_EQ(seen[1].params.at("t"), "1772716175");
}

// The built-in address is checked only for its scheme and ending; an override is returned
// unchanged, plain http included.
TEST(UpdateURL, EnvironmentOverridesTheBuiltInAddress) {
  base::Environment env;
  EXPECT_TRUE(updateURL(env).starts_with("https://"));
  EXPECT_TRUE(updateURL(env).ends_with(".json"));
  env.updateURL = "http://127.0.0.1:8080/m.json";
  EXPECT_EQ(updateURL(env), "http://127.0.0.1:8080/m.json");
}

TEST(UpdateState, WritesEveryMemberInOrder) {
  // Values go by position, in the same order as the JSON members below, so a member added to
  // updateState in between shifts those after it.
  updateState s{
      true,  "17", "Notas <nuevas> & más", "20/12/2026",
      false, "",   "05/03/2026 07:09",     "el servidor de actualizaciones respondió 503"};
  base::JsonWriter w;
  writeUpdateState(w, s);
  EXPECT_EQ(w.str(),
            R"({"available":true,"version":"17","notas":"Notas \u003cnuevas\u003e \u0026 más",)"
            R"("fecha":"20/12/2026","busy":false,"error":"","checked":"05/03/2026 07:09",)"
            R"("checkError":"el servidor de actualizaciones respondió 503"})");
  base::JsonWriter empty;
  writeUpdateState(empty, updateState{});
  // Empty texts are written out, not left out, so a reader finds all eight members in a fresh
  // state too.
  EXPECT_EQ(empty.str(),
            R"({"available":false,"version":"","notas":"","fecha":"","busy":false,"error":"",)"
            R"("checked":"","checkError":""})");
}

}  // namespace
}  // namespace orvelo::update
