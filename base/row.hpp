// Types the download job shares with the extraction run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace orvelo::base {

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

// Receives each new phase text of a long step.
using Progress = std::function<void(const std::string&)>;

// How a step that runs inside the download job reports into the job status without
// depending on the job: the job fills it with status changes.
struct Reporter {
  Progress progress;                                     // sets the phase
  std::function<void(int64_t total, int64_t done)> add;  // adds to Total and Done
  std::function<void(const std::string&)> log;           // puts a log line first
};

}  // namespace orvelo::base
