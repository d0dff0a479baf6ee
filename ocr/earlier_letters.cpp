#include <set>
#include <string>

#include "base/csv.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "ocr/extract_csv.hpp"
#include "ocr/ocr.hpp"
#include "ocr/text_cache.hpp"

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogPrefix = "Bitacora ";
constexpr std::string_view kLogSuffix = ".csv";

bool downloadLogName(const std::string& name) {
  return name.size() > kLogPrefix.size() + kLogSuffix.size() && name.starts_with(kLogPrefix) &&
         name.ends_with(kLogSuffix);
}

}  // namespace

std::vector<download_log::DownloadRow> unreadEarlierLetters(
    const fs::path& accountFolder, const std::vector<download_log::DownloadRow>& runRows) {
  std::set<std::string> taken;
  for (const download_log::DownloadRow& r : runRows) taken.insert(r[download_log::kArchivo]);
  std::vector<download_log::DownloadRow> out;
  for (const base::FolderEntry& e : base::listFolder(accountFolder)) {
    if (e.kind != base::FolderEntry::Kind::file ||
        !downloadLogName(base::pathText(e.path.filename())))
      continue;
    auto [data, err] = base::readFile(e.path);
    if (err) continue;  // a log that cannot be read only leaves its letters for a later run
    std::string_view text = data;
    if (text.starts_with(base::kUtf8Bom)) text.remove_prefix(base::kUtf8Bom.size());
    const auto records = readCSVLenient(text);
    for (size_t i = 1; i < records.size(); ++i) {
      if (records[i].size() != download_log::kDownloadColumns.size()) continue;
      download_log::DownloadRow row;
      for (size_t c = 0; c < row.size(); ++c) row[c] = records[i][c];
      row[download_log::kNombreOficio].clear();
      // A text file of any size means the worker finished that letter: one too short to say
      // anything is an unreadable letter, which the extract already flags, not one to read
      // again at every run.
      const fs::path txt = letterText(accountFolder, row);
      if (txt.empty() || base::kindOf(txt) == base::FolderEntry::Kind::file ||
          taken.count(row[download_log::kArchivo]) > 0)
        continue;
      if (base::kindOf(base::pathFromText(row[download_log::kArchivo])) !=
          base::FolderEntry::Kind::file)
        continue;
      taken.insert(row[download_log::kArchivo]);
      out.push_back(std::move(row));
    }
  }
  return out;
}

}  // namespace orvelo::ocr
