// What only the Windows program does: DPAPI, the roaming settings folder, UTF-16 file
// names and the hidden start of other programs with Windows' command-line quoting.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "base/process.hpp"
#include "store/store.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using orvelo::base::pathFromText;
using orvelo::base::pathText;
using orvelo::testing::EnvGuard;
using orvelo::testing::slurp;
using orvelo::testing::TempDir;

TEST(WindowsDPAPI, SameUserReadsBackDamagedOrForeignGivesEmpty) {
  const std::string plain = "contraseña Ñandú €";
  const std::string stored = orvelo::store::encryptPass(plain);
  ASSERT_FALSE(stored.empty());
  // "contrase" is the plain ASCII start of the password, so the search doesn't depend on how ñ is
  // encoded.
  EXPECT_EQ(stored.find("contrase"), std::string::npos);
  EXPECT_EQ(orvelo::store::decryptPass(stored), plain);

  // Sealed with a secret the reader does not give, as another user's key would be.
  std::string entropy = "otra clave";
  // A DATA_BLOB holds only a length and a pointer, so plain and entropy must stay alive and
  // unchanged until CryptProtectData returns. The cast is needed because pbData isn't const,
  // though the call only reads its input.
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB salt{static_cast<DWORD>(entropy.size()), reinterpret_cast<BYTE*>(entropy.data())};
  DATA_BLOB sealed{};
  ASSERT_TRUE(
      CryptProtectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed));
  // The length from sodium counts the closing NUL: 3 sealed bytes would give 4 characters plus 1,
  // so 5. The pop_back below drops that NUL, which would otherwise be a stray character in the
  // text to decrypt.
  std::string foreign(sodium_base64_encoded_len(sealed.cbData, sodium_base64_VARIANT_ORIGINAL),
                      '\0');
  sodium_bin2base64(foreign.data(), foreign.size(), sealed.pbData, sealed.cbData,
                    sodium_base64_VARIANT_ORIGINAL);
  foreign.pop_back();
  // Windows allocates the sealed bytes and the caller frees them with LocalFree, here only after
  // the base64 copy is made.
  LocalFree(sealed.pbData);

  std::string damaged = stored;
  size_t mid = damaged.size() / 2;
  // Swapping in another base64 letter keeps the length and alphabet valid, so the damage lies in
  // the sealed bytes. The choice between A and B makes sure the character really changes.
  damaged[mid] = damaged[mid] == 'A' ? 'B' : 'A';
  // After the foreign and damaged texts come a cut one, valid base64 of just three bytes, and text
  // outside the alphabet.
  for (const std::string& bad : {foreign, damaged, stored.substr(0, stored.size() / 2),
                                 std::string("AAAA"), std::string("no es base64 ¿?")}) {
    EXPECT_EQ(orvelo::store::decryptPass(bad), "") << bad;
  }
}

TEST(WindowsStore, SettingsLiveInTheRoamingFolderUnderTandril) {
  TempDir t;
  const fs::path roaming = t.path() / pathFromText("Perfil de José Ñúñez") / "Roaming";
  fs::create_directories(roaming);
  // Must be set before LoadStore, whose path is expected to follow APPDATA.
  EnvGuard appData("APPDATA", pathText(roaming));
  auto st = orvelo::store::LoadStore();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->path(), roaming / "Tandril" / "config.json");
  const std::string folder = pathText(t.path() / pathFromText("Avisos de Peña"));
  ASSERT_TRUE(st->update([&](orvelo::store::Config& c) { c.Folder = folder; }).ok());
  ASSERT_TRUE(fs::exists(roaming / "Tandril" / "config.json"));
  // Loads anew instead of asking st, so the folder has to come back from the saved settings.
  EXPECT_EQ(orvelo::store::LoadStore()->config().Folder, folder);
}

TEST(WindowsFiles, AccentedNamesThroughEveryFileOperation) {
  TempDir t;
  const fs::path dir = t.path() / pathFromText("Año ñandú — Ümlaut 日本");
  const fs::path file = dir / pathFromText("Oficio José.pdf");
  fs::create_directories(dir);
  ASSERT_TRUE(orvelo::base::writeFileAtomic(file, "primero").ok());
  // The second write meets an existing file and must replace it.
  ASSERT_TRUE(orvelo::base::writeFileAtomic(file, "segundo").ok());
  auto [text, err] = orvelo::base::readFile(file);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(text, "segundo");
  const fs::path fresh = dir / pathFromText("Año nuevo.pdf");
  auto [f, createErr] = orvelo::base::createFresh(fresh);
  ASSERT_TRUE(createErr.ok()) << createErr.message();
  std::fputs("nuevo ñ", f);
  std::fclose(f);
  EXPECT_EQ(slurp(fresh), "nuevo ñ");
  auto [again, againErr] = orvelo::base::createFresh(fresh);
  ASSERT_TRUE(againErr.ok()) << againErr.message();
  // Each FILE* from createFresh is the caller's to close; closing also flushes what was written
  // before slurp reads it.
  std::fclose(again);
  EXPECT_EQ(slurp(fresh), "") << "a fresh file starts empty";
  // Directory order is unspecified, hence the sort. The exact comparison also shows that the
  // atomic writes left no temporary file behind.
  std::vector<fs::path> listed(fs::directory_iterator(dir), {});
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<fs::path>{fresh, file}));
  // What the program keeps as text names the same file again.
  EXPECT_TRUE(fs::exists(pathFromText(pathText(file))));
}

TEST(WindowsStart, HiddenChildGetsEveryArgumentBackExactly) {
  TempDir t;
  const fs::path work = t.path() / pathFromText("carpeta de trabajo ñ");
  fs::create_directories(work);
  const fs::path out = work / "args.txt";
  // The first argument tells the child where to write; the rest strain the quoting. In "barra
  // final\", for instance, a quoted form must double the last backslash, or it would escape the
  // closing quote.
  const std::vector<std::string> args = {
      pathText(out),     "simple",
      "con espacio",     "comillas \"dentro\"",
      "barra final\\",   "barras antes de comilla\\\\\"",
      "a\\b\\\\c",       "",
      "José Ñúñez 日本", "\t tab",
  };
  ASSERT_TRUE(orvelo::base::startDetached(ECHO_ARGS_EXE, args, work).ok());
  // The start doesn't wait for the child, so poll for its file: 200 rounds of 50 ms, about 10
  // seconds at most.
  for (int i = 0; i < 200 && !fs::exists(out); ++i) {
    orvelo::base::sleepFor(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(fs::exists(out));
  std::string want;
  // Starts at 1 to skip the output path. The brackets make an empty argument visible as "[]" and
  // show lost spaces or tabs.
  for (size_t i = 1; i < args.size(); ++i) want += "[" + args[i] + "]\n";
  EXPECT_EQ(slurp(out), want);
}

TEST(WindowsStart, MissingProgramIsAnErrorNamingIt) {
  TempDir t;
  const fs::path missing = t.path() / pathFromText("no está.exe");
  // The working folder exists, so the missing program is the only reason to fail.
  orvelo::base::Error err = orvelo::base::startDetached(missing, {}, t.path());
  ASSERT_FALSE(err.ok());
  EXPECT_NE(err.message().find("no está.exe"), std::string::npos) << err.message();
}

}  // namespace
