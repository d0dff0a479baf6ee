/*
 * Builds the whole download log in memory as CSV text and then replaces the file with it in one
 * write.
 */
#include "download_log/download_log.hpp"

#include "base/csv.hpp"
#include "base/file.hpp"

namespace orvelo::download_log {

namespace fs = std::filesystem;

// With no rows the result is still the byte-order mark and the header line.
std::string downloadLog(const std::vector<DownloadRow>& rows) {
  std::string out(base::kUtf8Bom);
  out +=
      base::csvRecord(std::vector<std::string>(kDownloadColumns.begin(), kDownloadColumns.end()));
  for (const DownloadRow& row : rows) {
    out += base::csvRecord(std::vector<std::string>(row.begin(), row.end()));
  }
  return out;
}

base::Error writeCSV(const fs::path& path, const std::vector<DownloadRow>& rows) {
  base::ignoreError(base::makeDirs(path.parent_path()));  // a failure shows when writing
  return base::writeFileAtomic(path, downloadLog(rows), base::kReadableByAll);
}

}  // namespace orvelo::download_log
