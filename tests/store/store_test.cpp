/*
 * Exercises loading, saving and damage recovery of the settings store, and the password encryption
 * beside it, on real files in a temporary home. The usual path is to plant a file with spit at
 * configPath, read it with LoadStore, save it through update and compare the bytes on disk with
 * slurp. The TempDir has to come first in a test, since the paths the store picks are expected to
 * lie under it. Interrupted saves are played through a hook in base, which a test must clear again
 * before it goes on.
 */
#include "store/store.hpp"

#include <gtest/gtest.h>

#include <set>

#include "base/file.hpp"
#include "plan/plan.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::store {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::spit;
using testing::TempDir;

// Spelled out here and not taken from the store, so that a settings file that moved would fail the
// tests.
fs::path configPath(const TempDir& t) { return t.appData() / "Tandril" / "config.json"; }

TEST(Store, MissingFileGivesDefaults) {
  TempDir t;
  auto st = LoadStore();
  EXPECT_EQ(st->path(), configPath(t));
  EXPECT_TRUE(st->config().Accounts.empty());
  EXPECT_FALSE(st->config().Extract);
  EXPECT_EQ(st->config().Folder, (t.home() / "Avisos CNBV").string());
  EXPECT_FALSE(fs::exists(st->path()));  // the default reaches disk only with the next save

  // The default depends on what exists at load time: under Documents when the home has that
  // folder, straight under the home otherwise. Nothing was saved, so this second load works it out
  // afresh.
  fs::create_directories(t.home() / "Documents");
  EXPECT_EQ(LoadStore()->config().Folder, (t.home() / "Documents" / "Avisos CNBV").string());
}

TEST(Store, RoundTripsByteForByte) {
  TempDir t;
  const std::string file = R"({
  "folder": "C:\\Avisos \u003cCNBV\u003e \u0026 más",
  "extract": true,
  "accounts": [
    {
      "id": "0a1b2c3d4e5f",
      "name": "Caja Popular",
      "user": "caja01",
      "pass": "c2VjcmV0bw==",
      "known": [
        "101",
        "102"
      ],
      "lastRun": "2025-03-07",
      "casfim": "1234",
      "razon": "Caja Popular, S.C."
    },
    {
      "id": "ffeeddccbbaa",
      "name": "Nueva",
      "user": "n",
      "pass": "",
      "known": null,
      "lastRun": ""
    }
  ]
})";
  spit(configPath(t), file);
  auto st = LoadStore();
  ASSERT_EQ(st->config().Accounts.size(), 2u);
  EXPECT_EQ(st->config().Folder, "C:\\Avisos <CNBV> & más");
  EXPECT_EQ(st->config().Accounts[0].KnownIDs, (std::vector<std::string>{"101", "102"}));
  // The empty change triggers a save without altering the settings, so the comparison is about the
  // written format alone.
  ASSERT_TRUE(st->update([](auto&) {}).ok());
  EXPECT_EQ(slurp(configPath(t)), file);

  // With no accounts left the writer puts null, not an empty list.
  ASSERT_TRUE(st->update([](Config& c) { c.Accounts.clear(); }).ok());
  EXPECT_EQ(slurp(configPath(t)),
            "{\n  \"folder\": \"C:\\\\Avisos \\u003cCNBV\\u003e \\u0026 más\",\n"
            "  \"extract\": true,\n  \"accounts\": null\n}");
  // The mask leaves just the nine rwx bits to compare: 0600 for the file and 0700 for its folder.
  EXPECT_EQ(fs::status(configPath(t)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(configPath(t).parent_path()).permissions() & fs::perms::all,
            fs::perms::owner_all);
}

TEST(Store, ReadsLeniently) {
  // A wrong type costs only the member it is in: in the third row the folder and extract fall back
  // to their defaults, yet the account with a bad known list still counts. In the fourth, the text
  // and the null among the accounts are dropped and the one object gives 1.
  struct Case {
    const char* name;
    std::string file;
    // Empty stands for the default folder, which the loop works out from the temporary home.
    std::string folder;
    bool extract;
    size_t accounts;
  } cases[] = {
      {"cut short", "{\"folder\": \"x\"", "x", false, 0},
      {"member case ignored", R"({"FOLDER":"D:\\x","Extract":true})", "D:\\x", true, 0},
      {"wrong type skipped", R"({"folder":7,"extract":"sí","accounts":[{"id":"a","known":5}]})", "",
       false, 1},
      {"accounts not objects", R"({"folder":"f","accounts":["x",null,{"ID":"b"}]})", "f", false, 1},
      {"empty list", R"({"folder":"f","accounts":[]})", "f", false, 0},
  };
  for (const auto& c : cases) {
    TempDir t;
    spit(configPath(t), c.file);
    auto st = LoadStore();
    std::string want = c.folder.empty() ? (t.home() / "Avisos CNBV").string() : c.folder;
    EXPECT_EQ(st->config().Folder, want) << c.name;
    EXPECT_EQ(st->config().Extract, c.extract) << c.name;
    EXPECT_EQ(st->config().Accounts.size(), c.accounts) << c.name;
  }
}

// A settings file cut short, or damaged, is set aside under a dated name before anything
// can save over it; what it still held completely comes back.
TEST(Store, DamagedFileIsSetAsideAndWhatCouldBeReadKept) {
  // Two complete accounts followed by one more member, so that a row can cut inside an account,
  // between accounts, or after the list has closed.
  const std::string whole = R"({
  "folder": "D:\\Avisos",
  "extract": true,
  "accounts": [
    {
      "id": "0a1b2c3d4e5f",
      "name": "Caja Popular",
      "user": "caja01",
      "pass": "c2VjcmV0bw==",
      "known": [
        "101",
        "102"
      ],
      "lastRun": "2025-03-07"
    },
    {
      "id": "ffeeddccbbaa",
      "name": "Nueva",
      "user": "n",
      "pass": "",
      "known": null,
      "lastRun": ""
    }
  ],
  "programa": {"on": false, "mail": {"port": 587}}
})";
  struct Case {
    const char* name;
    std::string file;
    std::string folder;  // empty: the default destination
    // Ids expected to survive. An account comes back only if its object was closed before the cut:
    // cutting at the second user's value keeps the first account, cutting inside the first known
    // list keeps none.
    std::vector<std::string> accounts;
  } cases[] = {
      {"cut in the second account",
       whole.substr(0, whole.find("\"n\",")),
       "D:\\Avisos",
       {"0a1b2c3d4e5f"}},
      {"cut in the first account's list", whole.substr(0, whole.find("\"102\"")), "D:\\Avisos", {}},
      {"cut after both accounts",
       whole.substr(0, whole.find("\"programa\"")),
       "D:\\Avisos",
       {"0a1b2c3d4e5f", "ffeeddccbbaa"}},
      {"cut inside the folder", whole.substr(0, 20), "", {}},
      {"text after the end", whole + "\n}", "D:\\Avisos", {"0a1b2c3d4e5f", "ffeeddccbbaa"}},
      {"zeros of a crash", std::string(64, '\0'), "", {}},
      {"not an object", "[1, 2]", "", {}},
  };
  // The row cut at 20 characters ends just after the A of the folder, in a text with no closing
  // quote, so it expects the default folder and not the fragment.
  for (const auto& c : cases) {
    TempDir t;
    spit(configPath(t), c.file);
    auto st = LoadStore();
    // Loading from a path with no file gives the default for this same home. That path lies
    // outside the settings folder, so it cannot disturb the listing below.
    EXPECT_EQ(st->config().Folder, c.folder.empty()
                                       ? LoadStoreFrom(t.path() / "ninguno.json")->config().Folder
                                       : c.folder)
        << c.name;
    std::vector<std::string> ids;
    for (const auto& a : st->config().Accounts) ids.push_back(a.ID);
    EXPECT_EQ(ids, c.accounts) << c.name;
    // Only the damaged file's new name beside where it was, holding every byte it held.
    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(configPath(t).parent_path())) left.push_back(e);
    // A count of one also shows that loading by itself puts no new config.json in place; the save
    // further down does that.
    ASSERT_EQ(left.size(), 1u) << c.name;
    const std::string aside = left[0].filename().string();
    // The middle of the name varies with the date, so just its two ends are checked.
    EXPECT_TRUE(aside.starts_with("config dañado ") && aside.ends_with(".json")) << aside;
    EXPECT_EQ(slurp(left[0]), c.file) << c.name;
    // The singular is for exactly one account; none recovered reads "0 cuentas."
    EXPECT_EQ(st->loadProblem(), "El archivo de ajustes estaba dañado: se apartó como «" + aside +
                                     "» en la carpeta de datos, y de él se recuperaron " +
                                     std::to_string(ids.size()) +
                                     (ids.size() == 1 ? " cuenta." : " cuentas."))
        << c.name;
    // The first save writes a new file and leaves the damaged one as it was.
    ASSERT_TRUE(st->update([](auto&) {}).ok());
    EXPECT_EQ(LoadStore()->config().Accounts.size(), ids.size()) << c.name;
    EXPECT_EQ(slurp(left[0]), c.file) << c.name;
    // The problem belongs to the load that met the damage: once a new file is saved, the next load
    // has nothing to report.
    EXPECT_EQ(LoadStore()->loadProblem(), "") << c.name;
  }
  // A well-formed file is no problem.
  TempDir t;
  spit(configPath(t), whole);
  EXPECT_EQ(LoadStore()->loadProblem(), "");
}

// The folders this user's program makes for itself are its own: trusted when new, and
// again at the next start.
TEST(TrustDataFolders, FoldersThisUserMadeAreTrusted) {
  TempDir t;
  testing::EnvGuard keys("XDG_DATA_HOME", (t.path() / "share").string());
  // Comparing the message, not just success, makes a failing run print the reason.
  EXPECT_EQ(TrustDataFolders().message(), "");
  EXPECT_TRUE(fs::is_directory(appDir()));
  auto st = LoadStore();
  ASSERT_TRUE(st->update([](auto&) {}).ok());
  EXPECT_EQ(TrustDataFolders().message(), "");
}

// The customer file and the scheduled-run plan came later: a file without them loads and
// saves unchanged (RoundTripsByteForByte), and they reach the file only once set.
TEST(Store, CustomerFileAndPlanReachTheFileOnlyWhenSet) {
  TempDir t;
  const std::string older = R"({
  "folder": "/datos",
  "extract": false,
  "accounts": [
    {
      "id": "0a1b2c3d4e5f",
      "name": "Caja",
      "user": "caja01",
      "pass": "",
      "known": null,
      "lastRun": ""
    }
  ]
})";
  spit(configPath(t), older);
  auto st = LoadStore();
  EXPECT_EQ(st->config().Accounts[0].Cartera, "");
  EXPECT_TRUE(plan::isDefault(st->config().Programa));

  ASSERT_TRUE(st->update([](Config& c) {
                  // The quotes inside the path make this cover escaping as well: the file must
                  // hold them with a backslash.
                  c.Accounts[0].Cartera = "/datos/clientes \"2026\".xlsx";
                  c.Programa.On = true;
                  c.Programa.Times = {"09:00", "15:00"};
                  c.Programa.Days = {1, 2, 3, 4, 5};
                  c.Programa.Mail.PassEnc = "c2VsbGFkbw==";
                }).ok());
  const std::string written = slurp(configPath(t));
  EXPECT_NE(written.find(R"("cartera": "/datos/clientes \"2026\".xlsx")"), std::string::npos)
      << written;
  EXPECT_NE(written.find("\"programa\": {"), std::string::npos) << written;

  auto back = LoadStore();
  EXPECT_EQ(back->config().Accounts[0].Cartera, "/datos/clientes \"2026\".xlsx");
  EXPECT_TRUE(plan::samePlan(back->config().Programa, st->config().Programa));
  // Checked apart from samePlan, so that the test does not depend on which members that function
  // compares.
  EXPECT_TRUE(back->config().Programa.On);
  EXPECT_EQ(back->config().Programa.Mail.PassEnc, "c2VsbGFkbw==");
  ASSERT_TRUE(back->update([](auto&) {}).ok());
  EXPECT_EQ(slurp(configPath(t)), written);

  // Cleared again, both leave the file as the older version wrote it.
  ASSERT_TRUE(back->update([](Config& c) {
                    // Being unset is a matter of value, an empty text and a plan equal to the
                    // default, and not of whether it was ever set.
                    c.Accounts[0].Cartera.clear();
                    c.Programa = {};
                  })
                  .ok());
  EXPECT_EQ(slurp(configPath(t)), older);
}

TEST(Store, CustomerFileAndPlanOfTheWrongTypeAreSkipped) {
  TempDir t;
  spit(configPath(t),
       R"({"folder":"f","accounts":[{"id":"a","Cartera":7}],"programa":"todos los días"})");
  auto st = LoadStore();
  ASSERT_EQ(st->config().Accounts.size(), 1u);
  EXPECT_EQ(st->config().Accounts[0].Cartera, "");
  EXPECT_TRUE(plan::isDefault(st->config().Programa));
}

TEST(Store, InterruptedSaveKeepsOldFile) {
  TempDir t;
  spit(configPath(t), R"({"folder":"viejo"})");
  auto st = LoadStore();
  // Returning false stops the save after its temporary is written but before it is renamed over
  // the settings file, as a kill at that moment would.
  base::setBeforeRenameHook([](const fs::path&) { return false; });
  EXPECT_FALSE(st->update([](Config& c) { c.Folder = "nuevo"; }).ok());
  // The hook outlives the store and the test; left in place it would make later saves fail too.
  base::setBeforeRenameHook(nullptr);
  EXPECT_EQ(slurp(configPath(t)), R"({"folder":"viejo"})");
  EXPECT_EQ(LoadStore()->config().Folder, "viejo");
}

TEST(Store, TemporariesOfKilledSavesGoAtStart) {
  TempDir t;
  spit(configPath(t), R"({"folder":"viejo"})");
  auto st = LoadStore();
  base::setBeforeRenameHook([](const fs::path&) { return false; });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(st->update([](Config& c) { c.Folder = "nuevo"; }).ok());
  base::setBeforeRenameHook(nullptr);
  auto count = [&] {
    return std::distance(fs::directory_iterator(configPath(t).parent_path()),
                         fs::directory_iterator());
  };
  // The settings file plus one temporary from each of the three stopped saves: they do not reuse
  // one name.
  EXPECT_EQ(count(), 4);

  RemoveStaleTemporaries(*LoadStore());
  // The count does not tell which of the four entries survived; the folder read back below shows
  // that it was the settings file.
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(LoadStore()->config().Folder, "viejo");
}

TEST(Store, NewIDIsTwelveHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = newID();
    ASSERT_EQ(id.size(), 12u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    seen.insert(id);
  }
  // Twelve hex digits are 48 bits, so with evenly random digits the 1225 pairs among 50 ids
  // collide about 4 times in a million million runs.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(Password, SameUserReadsItBackOthersCannot) {
  TempDir t;
  std::string enc = encryptPass("contraseña secreta");
  ASSERT_FALSE(enc.empty());
  EXPECT_EQ(enc.find("secreta"), std::string::npos);
  EXPECT_EQ(decryptPass(enc), "contraseña secreta");
  // Blanks and line ends around the stored text do not matter.
  EXPECT_EQ(decryptPass(" " + enc + "\n"), "contraseña secreta");
  EXPECT_NE(encryptPass("contraseña secreta"), enc);  // a fresh nonce each time

  fs::path key = t.home() / ".local" / "share" / "Tandril" / "clave";
  ASSERT_TRUE(fs::exists(key));
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // Kept so that the same key can be put back after the failures below.
  std::string mine = slurp(key);

  spit(key, std::string(32, 'x'));  // another user's key
  // A wrong key is noticed and gives an empty text, not garbage.
  EXPECT_EQ(decryptPass(enc), "");
  fs::remove(key);
  EXPECT_EQ(decryptPass(enc), "");
  EXPECT_FALSE(fs::exists(key));  // reading never invents a key

  // The old text decrypts again once its key is back, so the failed reads had changed nothing.
  spit(key, mine);
  EXPECT_EQ(decryptPass(enc), "contraseña secreta");
  // Failure has a single form, the empty text, so a caller cannot tell an unreadable password from
  // none stored.
  EXPECT_EQ(decryptPass("no es base64!"), "");
  EXPECT_EQ(decryptPass(""), "");
}

}  // namespace
}  // namespace orvelo::store
