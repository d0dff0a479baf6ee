// Archives among the downloads: recognising them by their first bytes, reading RAR 4
// (stored entries) and ZIP archives in memory, and replacing an archive download by the
// letters inside it.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "download_log/download_log.hpp"

namespace orvelo::archive {

// Bytes at offset 0 of each kind of archive.
inline constexpr std::string_view rar4Sig{"Rar!\x1a\x07\x00", 7};
inline constexpr std::string_view rar5Sig{"Rar!\x1a\x07\x01\x00", 8};
inline constexpr std::string_view zipSig{"PK\x03\x04", 4};

// One file taken out of an archive.
struct rarEntry {
  // The name as stored (UTF-8; RAR names may use "\" between folders, ZIP names "/").
  std::string Name;
  // The file's bytes. RAR entries view the buffer handed to readRAR4Stored and live as
  // long as it does; ZIP entries view `held`.
  std::string_view Data;
  // Owner of Data for entries that had to be decompressed; empty for RAR entries.
  std::shared_ptr<const std::string> held;
};

using Entries = base::Result<std::vector<rarEntry>>;

// The RAR reader's refusal of an entry packed with a method other than store; callers
// hand such archives to the fallback extraction. Recognise it with errorIs().
inline const base::Error errRARCompressed{"RAR comprimido"};

// An archive that would unpack to more than the program accepts (in all, or against its
// own size): a decompression bomb rather than a parcel of letters. Recognise it with
// errorIs().
inline const base::Error errArchiveTooLarge{"archivo comprimido demasiado grande al descomprimir"};

// Walks a RAR 4 archive held in `data` and returns its stored files, each checked against
// its CRC-32, without copying them. Every error (errRARCompressed, "RAR con contraseña",
// "RAR dividido en varias partes", a damaged or cut-short archive…) comes with the entries
// read before it, in archive order.
Entries readRAR4Stored(std::string_view data);

// Reads every file of the ZIP archive in `data` as its central directory lists them (order,
// names as stored there, duplicates), each checked against its size and CRC-32. Folder
// entries are skipped. An entry that cannot be read ends the walk: the error comes with
// the entries before it. No error means the archive is whole. Everything unpacked is
// held in memory, up to the unpacking limits (errArchiveTooLarge past them).
Entries readZip(std::string_view data);

// Whether the file at `path` is whole as an archive: every entry of a RAR (4 or 5, stored
// or compressed) or ZIP archive read back and checked, within the unpacking limits, without
// keeping or writing any of it. No error for a file that is no archive.
base::Error checkArchive(const std::filesystem::path& path);

// "pdf", "rar", "zip" or "otro", from the file's first bytes; "otro" also when the file
// cannot be read.
std::string fileKind(const std::filesystem::path& path);

// What the download job does with one document after it is on disk.
struct Finalized {
  std::filesystem::path path;                   // where the document now is
  std::vector<download_log::DownloadRow> rows;  // one per file taken out of it
  std::string message;                          // for the job log; empty when it was no archive
  base::Error err;                              // why not every file of it was taken out whole
};

// For a document that is really a RAR or ZIP archive: gives it its true extension, unpacks
// it into the folder named after it and returns the new path, one download row per file
// taken out (the first four texts of `row` — notice date, title, identifier, document
// name — copied into each), the "📦 …" log message, which ends in " (error)" when
// unpacking met one, and that error. Anything else comes back unchanged with no rows and
// no message. The archive's name and folder are its own document's name with only its
// last extension (".pdf", ".rar" or ".zip") changed, so that «X.zip.pdf» becomes
// «X.zip.zip» unpacked into «X.zip» and never touches the «X.zip» of a document «X».
// Never fails as a whole: what could be done is returned.
Finalized finalizeArchive(const std::filesystem::path& path, const std::array<std::string, 4>& row);

// Unpacks `archive` into `destination` (created when missing) with the program's own
// readers, flattening folders and de-duplicating names; RAR archives those readers cannot
// take apart go to the fallback extraction. Returns the paths written in archive order,
// with the error that stopped it, if any: the paths may be non-empty next to an error.
base::Result<std::vector<std::filesystem::path>> unpackArchive(
    const std::filesystem::path& archive, const std::filesystem::path& destination);

// Every file under `root` (sub-folders included, names in lexical order) whose extension
// is ".pdf" in any letter case; unreadable folders are skipped.
std::vector<std::filesystem::path> collectPDFs(const std::filesystem::path& root);

}  // namespace orvelo::archive
