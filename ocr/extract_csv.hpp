// The two extract files of an account and the path rule their "Archivo" column follows.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvelo::ocr {

// The header of both extract files.
inline constexpr std::array<std::string_view, 15> extractColumns = {
    "Fecha del oficio", "Nombre",  "Alias",         "RFC",     "CURP",     "Fecha de nacimiento",
    "Acción",           "Detalle", "No. de oficio", "Acuerdo", "ID aviso", "Fecha del aviso",
    "Documento",        "Revisar", "Archivo"};

enum ExtractColumn : size_t {
  kColFechaOficio,
  kColNombre,
  kColAlias,
  kColRFC,
  kColCURP,
  kColFechaNac,
  kColAccion,
  kColDetalle,
  kColOficio,
  kColAcuerdo,
  kColIdAviso,
  kColFechaAviso,
  kColDocumento,
  kColRevisar,
  kColArchivo,
};

using ExtractRow = std::array<std::string, 15>;

// One person under one letter number: fold(oficio + "|" + nombre + "|" + rfc).
std::string recordKey(std::string_view oficio, std::string_view nombre, std::string_view rfc);

// Writes the file whole, replacing it atomically (an existing file survives a failed
// write): UTF-8 with byte-order mark, every field quoted with inner quotes doubled, every
// line ended by CR LF, a cell a spreadsheet would run as a formula guarded (base::csvGuard),
// nothing else escaped. Creates the folder first.
base::Error writeCSVAll(const std::filesystem::path& path, const std::vector<std::string>& header,
                        const std::vector<std::vector<std::string>>& rows);

// Merges this run's rows into the accumulated extract at `path`: old rows of the letters
// in `files` (and of those the new rows come from) and old rows of a person found again
// under the same letter number are dropped, the rest stay in their order ahead of the new
// rows. Old columns are matched by name. When the file exists but cannot be read it is
// left untouched and the reason comes back as the error, so that earlier runs are never
// lost; a missing file is created.
base::Error appendAccumulated(const std::filesystem::path& path,
                              const std::vector<ExtractRow>& newRows,
                              const std::vector<std::string>& files);

// CSV with "," as separator, any number of fields per line and lenient quotes: a quote
// inside an unquoted field, or one not followed by a separator or line end inside a quoted
// field, is kept as a character. Line breaks inside quotes belong to the field; CR LF
// ends a line like LF.
std::vector<std::vector<std::string>> readCSVLenient(std::string_view data);

// `target` relative to `base`, worked out on the path texts alone after cleaning both;
// `target` unchanged when no relative path exists or it would climb out of `base`.
// Names compare as the platform's file system does: without regard to letter case on
// Windows, exactly elsewhere.
std::string relPath(const std::string& base, const std::string& target);

enum class PathStyle { posix, windows };
std::string relPathStyled(const std::string& base, const std::string& target, PathStyle style);

}  // namespace orvelo::ocr
