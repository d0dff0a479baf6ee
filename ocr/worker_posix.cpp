#include <cstdio>

#include "ocr/worker.hpp"

namespace orvelo::ocr {

int workerMain(const std::string& listFile) {
  std::printf("FATAL no se pudo leer la lista %s\n", listFile.c_str());
  std::fflush(stdout);
  return 2;
}

}  // namespace orvelo::ocr
