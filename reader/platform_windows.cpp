// The OCR worker's Windows side. The Spanish model travels inside the worker, compressed,
// so that the program is one file that needs nothing installed; it is the same model
// Debian's tesseract-ocr-spa installs for the Linux worker.
#include <fcntl.h>
#include <io.h>
#include <poppler/cpp/poppler-document.h>
#include <tesseract/baseapi.h>
#include <windows.h>
#include <zlib.h>

#include <bit>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "reader/platform.hpp"

namespace orvelo::embedded {
std::string_view spanishModel();  // gzip
}

namespace orvelo::reader {

namespace {

// The model, inflated once for all the engines of the process; empty when it cannot be.
const std::string& inflatedModel() {
  static const std::string model = [] {
    std::string_view packed = embedded::spanishModel();
    std::string out;
    z_stream z{};
    // 16 + window bits: a gzip wrapper.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
      size_t done = out.size();
      out.resize(done + (8 << 20));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + done);
      z.avail_out = 8 << 20;
      rc = inflate(&z, Z_NO_FLUSH);
      out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) out.clear();
    return out;
  }();
  return model;
}

}  // namespace

size_t usableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return static_cast<size_t>(std::popcount(static_cast<unsigned long long>(process)));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

// The C runtime's heap keeps freed blocks for reuse already. Its standard output in text mode
// would end each protocol line in CR LF.
void setUpWorkerProcess() { _setmode(_fileno(stdout), _O_BINARY); }

bool initSpanish(tesseract::TessBaseAPI& api) {
  const std::string& model = inflatedModel();
  if (model.empty()) return false;
  return api.Init(model.data(), static_cast<int>(model.size()), "spa", tesseract::OEM_LSTM_ONLY,
                  nullptr, 0, nullptr, nullptr, false, nullptr) == 0;
}

const char* const kNoSpanishModel =
    "No se pudo cargar el modelo del idioma español que trae Orvelo.exe; vuelva a descargar "
    "el programa";

std::vector<std::string> workerArguments(int, char**) {
  std::vector<std::string> out;
  int n = 0;
  if (wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n)) {
    for (int i = 0; i < n; ++i) out.push_back(base::pathText(std::filesystem::path(words[i])));
    LocalFree(words);
  }
  return out;
}

// poppler opens a named file through the ANSI code page; the letter's bytes are read here
// instead and handed over, which reaches every name.
poppler::document* openDocument(const std::string& path) {
  auto [data, err] = base::readFile(base::pathFromText(path));
  if (err) return nullptr;
  poppler::byte_array bytes(data.begin(), data.end());
  return poppler::document::load_from_data(&bytes);
}

}  // namespace orvelo::reader
