// On Windows the letters are read by the system's own OCR through the embedded PowerShell
// script; the program's worker mode exists only where that script cannot run.
#include <cstdio>

#include "ocr/worker.hpp"

namespace orvelo::ocr {

int workerMain(const std::string&) {
  std::fputs("FATAL En Windows el OCR lo hace el sistema; este modo no existe aquí\n", stdout);
  std::fflush(stdout);
  return 3;
}

}  // namespace orvelo::ocr
