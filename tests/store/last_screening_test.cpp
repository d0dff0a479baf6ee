// The last screening kept per account: written only once there is one, read back the lenient
// way the rest of the file is.
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::store {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// One account, with `extra` as its last members (each line ending in ",\n" but the last).
std::string accountFile(const std::string& extra) {
  // Laid out as the store itself writes it, with the same member order and indents, because a test
  // below compares whole files byte for byte. Nothing follows the value of lastRun, so a non-empty
  // extra must begin with its own comma; an empty one simply closes the account.
  return "{\n  \"folder\": \"D:\\\\Avisos\",\n  \"extract\": false,\n  \"accounts\": [\n    {\n"
         "      \"id\": \"0a1b2c3d4e5f\",\n      \"name\": \"Caja\",\n      \"user\": \"caja01\",\n"
         "      \"pass\": \"\",\n      \"known\": null,\n      \"lastRun\": \"2026-12-20\"" +
         extra + "\n    }\n  ]\n}";
}

// The JSON form of the Cruce in the "screened" case below: three counts, then archivo, resumen and
// problema. Changing one means changing the other.
const std::string kCruce =
    ",\n      \"cartera\": \"C:\\\\Clientes\\\\cartera.xlsx\",\n"
    "      \"cruce\": {\n"
    "        \"exactas\": 1,\n"
    "        \"probables\": 2,\n"
    "        \"homonimos\": 40,\n"
    "        \"archivo\": \"D:\\\\Avisos\\\\Caja\\\\Coincidencias 2026-12-20 0915.csv\",\n"
    "        \"resumen\": \"12 480 clientes leídos el 20/12/2026\",\n"
    "        \"problema\": \"\"\n"
    "      }";

TEST(LastScreening, FilesRoundTripByteForByteWithAndWithoutTheRecord) {
  struct Case {
    std::string name, file;
    std::optional<Cruce> want;
  } cases[] = {
      {"older file, no customer file", accountFile(""), std::nullopt},
      {"customer file never screened",
       accountFile(",\n      \"cartera\": \"C:\\\\Clientes\\\\cartera.xlsx\""), std::nullopt},
      {"screened", accountFile(kCruce),
       Cruce{1, 2, 40, "D:\\Avisos\\Caja\\Coincidencias 2026-12-20 0915.csv",
             "12 480 clientes leídos el 20/12/2026", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path path = t.path() / "config.json";
    spit(path, c.file);
    auto st = LoadStoreFrom(path);
    ASSERT_EQ(st->config().Accounts.size(), 1u);
    EXPECT_TRUE(st->config().Accounts[0].UltimoCruce == c.want);
    // The change does nothing, but a callback that returns no value still gets the file saved.
    // What is read back next is therefore the store's own output, and a record that was absent
    // must not turn up as null or as an empty object.
    ASSERT_TRUE(st->update([](auto&) {}).ok());
    EXPECT_EQ(slurp(path), c.file);
  }
}

TEST(LastScreening, RecordIsWrittenWhenSetAndLeavesWithItsAccount) {
  TempDir t;
  const fs::path path = t.path() / "config.json";
  spit(path, accountFile(",\n      \"cartera\": \"C:\\\\Clientes\\\\cartera.xlsx\""));
  auto st = LoadStoreFrom(path);
  ASSERT_EQ(st->config().Accounts.size(), 1u);
  // A problem with <, > and & goes through the same escapes as every other text.
  ASSERT_TRUE(st->update([](Config& c) {
                  // The same text goes into the last two members, and the check on problema below
                  // also takes in the closing brace, which fixes it as the last member of the
                  // record.
                  c.Accounts[0].UltimoCruce =
                      Cruce{0, 0, 0, "", "no se pudo leer <a> & b", "no se pudo leer <a> & b"};
                }).ok());
  EXPECT_NE(slurp(path).find("      \"cruce\": {\n        \"exactas\": 0,\n"), std::string::npos);
  EXPECT_NE(
      slurp(path).find("\"problema\": \"no se pudo leer \\u003ca\\u003e \\u0026 b\"\n      }"),
      std::string::npos);
  // A second store reads the file afresh, so the text found in it has gone through the escapes and
  // back, not just stayed in memory.
  auto again = LoadStoreFrom(path);
  ASSERT_EQ(again->config().Accounts.size(), 1u);
  ASSERT_TRUE(again->config().Accounts[0].UltimoCruce);
  EXPECT_EQ(again->config().Accounts[0].UltimoCruce->Problema, "no se pudo leer <a> & b");

  ASSERT_TRUE(again->update([](Config& c) { c.Accounts.clear(); }).ok());
  EXPECT_EQ(slurp(path).find("cruce"), std::string::npos);
}

// A damaged record costs what is damaged in it, never the account or the rest of the file.
TEST(LastScreening, WrongTypesAreReadLeniently) {
  // An empty want means no record at all, while Cruce{} is a record that is there with zero counts
  // and empty texts: a "cruce" that is not an object gives the first, an empty object the second.
  // Inside an object each bad member falls back alone, so "2" is not turned into 2 but homonimos
  // still reads 7. The count 18446744073709551615 is past the signed 64-bit maximum and must read
  // as 0, not wrap round to -1; 9223372036854775807 is that maximum and is kept.
  struct Case {
    std::string name, member;
    std::optional<Cruce> want;
  } cases[] = {
      {"not an object", R"("cruce": 3)", std::nullopt},
      {"null", R"("cruce": null)", std::nullopt},
      {"an array", R"("cruce": [1, 2, 3])", std::nullopt},
      {"empty object", R"("cruce": {})", Cruce{}},
      {"other letter case", R"("CRUCE": {"Exactas": 4, "ARCHIVO": "x.csv"})",
       Cruce{4, 0, 0, "x.csv", "", ""}},
      {"wrong-typed members skipped",
       R"("cruce": {"exactas": "2", "probables": true, "homonimos": 7, "archivo": 5,
                    "resumen": ["r"], "problema": "sin acceso"})",
       Cruce{0, 0, 7, "", "", "sin acceso"}},
      {"counts that are no count",
       R"("cruce": {"exactas": -1, "probables": 1.5, "homonimos": 18446744073709551615})", Cruce{}},
      {"largest count", R"("cruce": {"exactas": 9223372036854775807})",
       Cruce{9223372036854775807, 0, 0, "", "", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const fs::path path = t.path() / "config.json";
    // The tested member sits between lastRun and razon, so the checks below show that reading goes
    // on past a bad value and keeps what came before it.
    spit(path, accountFile(",\n      " + c.member + ",\n      \"razon\": \"Caja, S.C.\""));
    auto st = LoadStoreFrom(path);
    ASSERT_EQ(st->config().Accounts.size(), 1u);
    const Account a = st->config().Accounts[0];
    EXPECT_EQ(a.Razon, "Caja, S.C.");
    EXPECT_EQ(a.LastRun, "2026-12-20");
    EXPECT_TRUE(a.UltimoCruce == c.want);
  }
}

}  // namespace
}  // namespace orvelo::store
