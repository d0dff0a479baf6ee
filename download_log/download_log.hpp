// The download log: one row per document a run handled, the columns it has in the log
// that each run leaves per account, and the log's bytes. The job fills the rows; unpacking
// adds a row per file an archive gives, and the extraction run reads the letters they name.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvelo::download_log {

// One handled document, also one line of the download log.
using DownloadRow = std::array<std::string, 7>;

enum RowColumn : size_t {
  kFechaAviso,
  kAviso,
  kIdAviso,
  kDocumento,
  kArchivo,
  kEstado,
  kNombreOficio,
};

inline constexpr std::array<std::string_view, 7> kDownloadColumns = {
    "Fecha aviso", "Aviso", "ID aviso", "Documento", "Archivo", "Estado", "Nombre en el oficio"};

// The download log's bytes: UTF-8 byte-order mark, the header row, then `rows` in order;
// comma-separated, every line ended by LF, fields quoted only where a spreadsheet needs it,
// a cell a spreadsheet would run as a formula guarded (base::csvGuard).
std::string downloadLog(const std::vector<DownloadRow>& rows);

// Writes downloadLog(rows) to `path`, creating missing folders. The file is replaced whole
// or not at all; the error names `path` and the system's reason, for the run's problems.
base::Error writeCSV(const std::filesystem::path& path, const std::vector<DownloadRow>& rows);

}  // namespace orvelo::download_log
