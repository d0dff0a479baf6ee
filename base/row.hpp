// Types the download job shares with the extraction run.
#pragma once

#include <array>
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

}  // namespace orvelo::base
