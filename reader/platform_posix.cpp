// The OCR worker's POSIX side: Debian's Spanish model where its tesseract looks for it.
#include <malloc.h>
#include <poppler/cpp/poppler-document.h>
#include <sched.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <thread>

#include "reader/platform.hpp"

namespace orvelo::reader {

size_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Every page allocates page-sized images again and again. Given back to the system, each
// comes back as fresh pages, and in a process of several threads every fresh page written
// costs a flush of the address translations on every core an engine runs on: the more
// engines, the more each costs. Kept, the images of a page reuse the memory of the last one.
void setUpWorkerProcess() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

bool initSpanish(tesseract::TessBaseAPI& api) {
  return api.Init(nullptr, "spa", tesseract::OEM_LSTM_ONLY) == 0;
}

const char* const kNoSpanishModel =
    "No se encontraron los datos del idioma español de tesseract (spa); instale el paquete "
    "tesseract-ocr-spa";

std::vector<std::string> workerArguments(int argc, char** argv) { return {argv, argv + argc}; }

poppler::document* openDocument(const std::string& path) {
  return poppler::document::load_from_file(path);
}

}  // namespace orvelo::reader
