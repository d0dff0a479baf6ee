// The extraction run: reads the account's letters about blocked persons (from the text
// cache, or with OCR when they have no text yet), parses them and writes the run extract
// and the accumulated extract in the account folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/row.hpp"

namespace orvelo::ocr {

struct ExtractResult {
  int64_t count = 0;    // rows written to the run extract
  std::string problem;  // empty, or one message for the job's problem lines
};

// Selects the letters among `rows`, brings their texts up to date, parses them and writes
// "Extracto de oficios <runStamp>.csv" and "Extracto de oficios (acumulado).csv" in
// `accountFolder`. Fills the "Nombre en el oficio" column of the rows it reads. OCR reads
// are added to the job's Total and Done through `report`, and its failures become log
// lines there. Never fails as a whole: what went wrong is in `problem` and the log.
ExtractResult extractRows(const std::filesystem::path& accountFolder, const std::string& runStamp,
                          std::vector<base::DownloadRow>& rows, const base::Reporter& report);

}  // namespace orvelo::ocr
