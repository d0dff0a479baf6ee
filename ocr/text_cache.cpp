#include "ocr/text_cache.hpp"

#include <fstream>
#include <string>

#include "archive/archive.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"
#include "ocr/extract_csv.hpp"
#include "parser/parser.hpp"

namespace orvelo::ocr {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTextCache = "_texto_oficios";

bool lettersState(const std::string& estado) {
  return estado == "Descargado" || estado == "Ya existía" || estado.starts_with("Extraído de") ||
         estado.starts_with("Incompleto");
}

bool endsWithPdf(const std::string& name) {
  if (name.size() < 4) return false;
  return base::toLower(std::string_view(name).substr(name.size() - 4)) == ".pdf";
}

// The text file of a letter mirrors the letter's place below the account folder. A letter
// kept elsewhere still gets its text inside the cache: only the plain names of its path
// are used, never a root or "..", so the text never lands beside the letter itself.
fs::path cachePath(const fs::path& accountFolder, const std::string& archivo) {
  fs::path rel = base::pathFromText(relPath(base::pathText(accountFolder), archivo));
  fs::path inside;
  for (const fs::path& part : rel.relative_path()) {
    if (part == ".." || part == "." || part.empty()) continue;
    inside /= part;
  }
  inside.replace_extension(".txt");
  return accountFolder / fs::path(std::u8string(kTextCache.begin(), kTextCache.end())) / inside;
}

}  // namespace

fs::path letterText(const fs::path& accountFolder, const download_log::DownloadRow& row) {
  if (!lettersState(row[download_log::kEstado]) || !endsWithPdf(row[download_log::kArchivo]))
    return {};
  if (parser::fold(row[download_log::kAviso]).find("PERSONAS BLOQUEADAS") == std::string::npos)
    return {};
  if (archive::fileKind(base::pathFromText(row[download_log::kArchivo])) != "pdf") return {};
  return cachePath(accountFolder, row[download_log::kArchivo]);
}

bool textCached(const fs::path& txt) {
  std::ifstream f(base::systemPath(txt), std::ios::binary | std::ios::ate);
  return f && f.tellg() > static_cast<std::streamoff>(kCachedMinBytes);
}

}  // namespace orvelo::ocr
