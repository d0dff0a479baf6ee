/*
 * Checks reading of stored RAR 4 entries, name decoding and the code page 850 fallback against
 * known answers. Most archives are assembled in memory from two small files, with one field bent
 * per case, and real archives from the test data then confirm the same rules. The table tests
 * compare both the entry names and the error text, because a reading that fails still hands back
 * the entries that came before the failure. Entry data views the input string, so the archive must
 * outlive any look at the data.
 */
#include "archive/rar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "base/text.hpp"
#include "tests/archive/builders.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvelo::archive {
namespace {

using testing::rarBlock;
using testing::rarEnd;
using testing::RarFile;
using testing::rarMain;
using testing::rarMarker;
using testing::rarOf;

// Overwrites in place, so the length and all later offsets stay put, and the header CRC is not
// recomputed. A literal passed as the view ends at its first zero: "\x40\x00" writes only 0x40. In
// a.pdf's name length, at offset 26 of its block, that turns 5 into 64, since the high byte is
// already 0.
std::string patched(std::string s, size_t at, std::string_view bytes) {
  s.replace(at, bytes.size(), bytes);
  return s;
}

// Reads the value without looking at the error, so that the entries kept before a failure can be
// compared too.
std::vector<std::string> namesOf(const Entries& r) {
  std::vector<std::string> names;
  for (const auto& e : r.value) names.push_back(e.Name);
  return names;
}

// The first file block of rarOf() starts after the marker (7) and the main header (13).
constexpr size_t kFirst = 20;

// The base entries from which the variants are copied. This one takes 43 bytes in an archive, a
// 32-byte fixed header, 5 of name and 6 of data, so a second block starts at 20 + 43 = 63.
const RarFile a{.name = "a.pdf", .data = "%PDF-a"};
const RarFile b{.name = "b.pdf", .data = "%PDF-bb"};

// One archive and what reading it must give; names and err can both be set, when the failure comes
// after good entries.
struct Case {
  const char* what;
  std::string data;
  std::vector<std::string> names;
  std::string err;  // empty: no error
};

// The variants are built by changing one thing in a good entry. badByte fixes its CRC before the
// bit is flipped, as rarFile would otherwise compute it from the changed data and the entry would
// pass. huge has 6 in the low half of its sizes, so a reader that ignored the high half would
// accept it. wrapping has all 64 bits set, so adding it to an offset would overflow and a bounds
// check by addition would be fooled.
TEST(ReadRAR4Stored, LayoutsAndRefusals) {
  RarFile badByte = b;
  badByte.fileCRC = testing::crc(b.data);
  badByte.data[3] ^= 1;
  RarFile sizesDiffer = b;
  sizesDiffer.unpacked = b.data.size() + 1;
  RarFile encrypted = b;
  encrypted.flags |= 0x04;
  RarFile encryptedCompressed = encrypted;
  encryptedCompressed.method = 0x33;
  RarFile dir{.name = "carpeta", .data = "", .flags = 0x80E0};
  RarFile dirWithData{.name = "carpeta", .data = "xyz", .flags = 0x80E0, .method = 0x33};
  RarFile encryptedDir = dir;
  encryptedDir.flags |= 0x04;
  RarFile wide = a;
  wide.large = true;
  RarFile huge = a;
  huge.large = true;
  huge.packed = huge.unpacked = (uint64_t{1} << 32) + a.data.size();
  RarFile wrapping = a;
  wrapping.large = true;
  wrapping.packed = wrapping.unpacked = ~uint64_t{0};
  const std::string subBlock = rarBlock(0x7A, 0x8000, std::string("\x05\0\0\0", 4)) + "12345";

  // An archive without entries is accepted only when its end block is present, whereas after one
  // good entry the end block may be missing, and even three stray bytes, too few for a 7-byte base
  // header, end the reading quietly. The short headers sit close to their limits: 7 + 24 = 31
  // bytes against 32, and 7 + 30 = 37 against the 40 that 64-bit sizes need.
  const Case cases[] = {
      {"marker, main header and end block", rarMarker() + rarMain() + rarEnd(), {}, ""},
      {"one stored file, no end block", rarOf({a}, false), {"a.pdf"}, ""},
      {"two stored files", rarOf({a, b}), {"a.pdf", "b.pdf"}, ""},
      {"marker and main header only", rarMarker() + rarMain(), {}, "RAR vacío o dañado"},
      {"marker only", rarMarker(), {}, "RAR vacío o dañado"},
      {"end of data inside the next base header",
       rarOf({a}, false) + "\x01\x02\x03",
       {"a.pdf"},
       ""},
      {"not a RAR", "PK\x03\x04 whatever", {}, "no es RAR 4"},
      {"RAR 5", std::string("Rar!\x1a\x07\x01\x00", 8) + rarMain(), {}, "no es RAR 4"},
      {"program stub before the marker", "MZ" + rarOf({a}), {}, "no es RAR 4"},
      {"last byte of the second file cut off",
       rarOf({a, b}, false).substr(0, rarOf({a, b}, false).size() - 1),
       {"a.pdf"},
       "RAR incompleto: falta parte del archivo"},
      {"one data byte changed",
       rarOf({a, badByte}),
       {"a.pdf"},
       "el archivo b.pdf dentro del RAR está dañado"},
      {"unpacked size differs",
       rarOf({a, sizesDiffer}),
       {"a.pdf"},
       "el archivo b.pdf dentro del RAR está dañado"},
      {"encrypted file", rarOf({a, encrypted}), {"a.pdf"}, "RAR con contraseña"},
      {"encrypted goes before compressed", rarOf({encryptedCompressed}), {}, "RAR con contraseña"},
      {"continued from the previous volume",
       rarOf({RarFile{.name = "x", .data = "1", .flags = 0x8001}}),
       {},
       "RAR dividido en varias partes"},
      {"continues in the next volume",
       rarOf({a, RarFile{.name = "x", .data = "1", .flags = 0x8002}}),
       {"a.pdf"},
       "RAR dividido en varias partes"},
      {"directory entry then a file", rarOf({dir, a}), {"a.pdf"}, ""},
      {"directory data is skipped unchecked", rarOf({dirWithData, a}), {"a.pdf"}, ""},
      {"encrypted directory is only skipped", rarOf({encryptedDir, a}), {"a.pdf"}, ""},
      {"64-bit sizes move the name to offset 40", rarOf({wide}), {"a.pdf"}, ""},
      {"64-bit size past the end",
       rarOf({a, huge}),
       {"a.pdf"},
       "RAR incompleto: falta parte del archivo"},
      {"64-bit size that would wrap around",
       rarOf({wrapping}),
       {},
       "RAR incompleto: falta parte del archivo"},
      {"header size below 7",
       rarMarker() + std::string("\0\0\x73\0\0\x06\0", 7),
       {},
       "RAR incompleto o dañado"},
      {"header running past the end",
       rarOf({a}).substr(0, kFirst + 20),
       {},
       "RAR incompleto o dañado"},
      {"file header shorter than 32",
       rarOf({a}, false) + rarBlock(0x74, 0x8000, std::string(24, 'x')),
       {"a.pdf"},
       "encabezado RAR inválido"},
      {"64-bit flag with a header shorter than 40",
       rarMarker() + rarBlock(0x74, 0x8100, std::string(30, '\0')),
       {},
       "encabezado RAR inválido"},
      {"name longer than the header",
       patched(rarOf({a}), kFirst + 26, "\x40\x00"),
       {},
       "encabezado RAR inválido"},
      {"comment block with added size is skipped",
       rarMarker() + rarMain() + subBlock + rarFile(a),
       {"a.pdf"},
       ""},
      {"added-size flag without room for the field",
       rarMarker() + rarMain() + rarBlock(0x7A, 0x8000, "\xff\xff\xff"),
       {},
       "RAR vacío o dañado"},
      {"nothing after the end block is read", rarOf({a}) + rarFile(b), {"a.pdf"}, ""},
  };
  for (const auto& c : cases) {
    Entries r = readRAR4Stored(c.data);
    EXPECT_EQ(namesOf(r), c.names) << c.what;
    EXPECT_EQ(r.err.message(), c.err) << c.what;
  }
}

// A caller can tell a compressed entry from other failures by the error's identity; a fresh error
// with the same text must not match. The archive here is a temporary gone after the call, so only
// names and the error are examined, not Data.
TEST(ReadRAR4Stored, CompressedEntryIsRecognisedByIdentity) {
  RarFile packed{.name = "c.pdf", .data = "garbage", .method = 0x33};
  Entries r = readRAR4Stored(rarOf({a, b, packed}));
  EXPECT_EQ(namesOf(r), (std::vector<std::string>{"a.pdf", "b.pdf"}));
  EXPECT_TRUE(errorIs(r.err, errRARCompressed));
  EXPECT_EQ(r.err.message(), "RAR comprimido");
  EXPECT_FALSE(errorIs(base::Error("RAR comprimido"), errRARCompressed));
}

// The archive is held in a named string because Data points into it. The two pointer checks prove
// that both ends of the second entry lie within that string, which equal contents alone would not
// show.
TEST(ReadRAR4Stored, EntriesViewTheInputWithoutCopies) {
  const std::string data = rarOf({a, b});
  Entries r = readRAR4Stored(data);
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[1].Data, b.data);
  EXPECT_GE(r.value[1].Data.data(), data.data());
  EXPECT_LE(r.value[1].Data.data() + r.value[1].Data.size(), data.data() + data.size());
  // A null held goes with borrowed bytes: the entry keeps no buffer of its own alive.
  EXPECT_EQ(r.value[1].held, nullptr);
}

// The raw name field, whether it is to be read as a Unicode name, and the expected UTF-8.
struct NameCase {
  std::string field;
  bool unicode;
  std::string want;
};

// Flag bytes are used two bits at a time from the top: 00 is a low byte alone, 01 a low byte
// joined to the shared high byte, 10 a full unit with its low byte first, 11 a copy run. So 0x60
// is 01 then 10: 0x42 with high byte 0x30 gives U+3042, and AC 20 gives U+20AC. A run's length is
// its low seven bits plus 2, and its top bit announces a correction byte.
TEST(DecodeRarName, UnicodeAndCodePageNames) {
  // Fields with zero bytes need an explicit length, or the string would stop at the first one.
  // "OF\xA1" and "CIO" are separate literals because C is a hex digit and would be taken into the
  // escape.
  const NameCase cases[] = {
      // OEM «Año.pdf», zero, high byte 00, flags 00, four units, flags 00, three units.
      {std::string("\x41\xA4\x6F\x2E\x70\x64\x66\x00\x00\x00\x41\xF1\x6F\x2E\x00\x70\x64\x66", 18),
       true, "Año.pdf"},
      // One copy run of 1 + 2 units taken from the OEM bytes.
      {std::string("ABC\x00\x00\xC0\x01", 7), true, "ABC"},
      // A run longer than the OEM name stops at its length.
      {std::string("AB\x00\x00\xC0\x09", 6), true, "AB"},
      // Corrected copy: high byte 0x30 plus (OEM byte + 1) gives hiragana.
      {std::string("\x81\x82\x00\x30\xC0\x80\x01", 7), true, "\u3082\u3083"},
      // Units with the high byte (flag 01) and full two-byte units (flag 10).
      {std::string("xx\x00\x30\x60\x42\xAC\x20", 8), true, "\u3042\u20AC"},
      // A surrogate pair, and a lone surrogate.
      {std::string("x\x00\x00\xA0\x3D\xD8\x00\xDE", 8), true, "😀"},
      {std::string("x\x00\x00\x80\x3D\xD8", 6), true, "\uFFFD"},
      // A two-byte unit with one byte left ends the decoding.
      {std::string("AB\x00\x00\x20\x41\x42", 7), true, "A"},
      // Nothing decoded: the OEM name in code page 850.
      {std::string("\xA4o\x00\x00", 4), true, "ño"},
      {std::string("\xA4o\x00", 3), true, "ño"},
      // No zero byte: the field as UTF-8, unchanged.
      {"Año.pdf", true, "Año.pdf"},
      {"OF\xA1"
       "CIO",
       true,
       "OF\xA1"
       "CIO"},
      {"OF\xA1"
       "CIO",
       false, "OFíCIO"},
      {"\x80"
       "x",
       false, "_x"},
      {"\xA6\xB0\xFF", false, "___"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeRarName(c.field, c.unicode), c.want) << base::quote(c.field);
  }
}

TEST(Cp850, SpanishLettersMapAndTheRestBecomesUnderscore) {
  EXPECT_EQ(cp850("\x81\x82\x84\x85\x87\x90\x9A\xA0\xA1\xA2\xA3\xA4\xA5\xB5\xD6\xE0\xE9"),
            "üéäàçÉÜáíóúñÑÁÍÓÚ");
  std::string upper;
  // The counter is an int so that the loop can pass 0xFF and end.
  for (int c = 0x80; c <= 0xFF; ++c) upper += static_cast<char>(c);
  const std::string out = cp850(upper);
  EXPECT_EQ(base::runeCount(out), 128u);
  // Counting bytes is enough, since no byte of a multi-byte UTF-8 character equals an underscore.
  // The 17 letters listed above leave 128 - 17 = 111.
  size_t underscores = 0;
  for (char c : out) underscores += c == '_';
  EXPECT_EQ(underscores, 128u - 17u);
  EXPECT_EQ(cp850("plain ASCII ~"), "plain ASCII ~");
}

// A file under archive/rar/ in the test data, with the names and error expected from it.
struct FixtureCase {
  const char* file;
  std::vector<std::string> names;
  std::string err;
};

// Archives written by the archiver itself.
TEST(ReadRAR4Stored, RealArchives) {
  // Backslashes in stored paths come through unchanged, and links are listed like files. Every
  // volume of a split archive is refused, the first included.
  const FixtureCase cases[] = {
      {"test_read_format_rar.rar", {"test.txt", "testlink", "testdir\\test.txt"}, ""},
      {"test_read_format_rar_windows.rar",
       {"testdir\\test.txt", "test.txt", "testshortcut.lnk"},
       ""},
      {"test_read_format_rar_unicode.rar",
       {"表だよ\\新しいフォルダ\\新規テキスト ドキュメント.txt",
        "表だよ\\漢字長いファイル名long-filename-in-漢字.txt", "表だよ\\ファイル"},
       "RAR comprimido"},
      {"test_read_format_rar_compress_normal.rar", {}, "RAR comprimido"},
      {"test_read_format_rar4_encrypted.rar", {"a.txt"}, "RAR con contraseña"},
      // Encrypted block headers are not recognised as such: what follows reads as damage.
      {"test_read_format_rar_encryption_header.rar", {}, "RAR incompleto o dañado"},
      {"test_rar_multivolume_single_file.vol1.rar", {}, "RAR dividido en varias partes"},
      {"test_rar_multivolume_single_file.vol2.rar", {}, "RAR dividido en varias partes"},
      {"test_rar_multivolume_single_file.vol3.rar", {}, "RAR dividido en varias partes"},
      {"test_read_format_rar_subblock.rar", {"test.txt"}, ""},
      {"test_read_format_rar_noeof.rar", {"test.txt"}, ""},
      {"test_read_format_rar_invalid1.rar", {}, "RAR incompleto: falta parte del archivo"},
      {"test_read_format_rar5_stored.rar", {}, "no es RAR 4"},
      {"test_read_format_rar5_compressed.rar", {}, "no es RAR 4"},
  };
  for (const auto& c : cases) {
    const std::string data =
        orvelo::testing::slurp(orvelo::testing::dataPath(std::string("archive/rar/") + c.file));
    Entries r = readRAR4Stored(data);
    EXPECT_EQ(namesOf(r), c.names) << c.file;
    EXPECT_EQ(r.err.message(), c.err) << c.file;
  }
  // The table compares only names and errors, so one archive is read again to check its contents.
  const std::string data =
      orvelo::testing::slurp(orvelo::testing::dataPath("archive/rar/test_read_format_rar.rar"));
  Entries r = readRAR4Stored(data);
  // Stops the test here if entries are missing, as the lines below index into them.
  ASSERT_EQ(r.value.size(), 3u);
  EXPECT_EQ(r.value[0].Data, "test text document\r\n");
  EXPECT_EQ(r.value[1].Data, "test.txt");  // a symbolic link stores its target
}

}  // namespace
}  // namespace orvelo::archive
