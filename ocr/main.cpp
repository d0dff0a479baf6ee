// The OCR worker as a program of its own: `orvelo-ocr --ocr-worker LIST`, the same arguments
// and protocol as the program's worker mode, which hands its process over to this one.
#include <clocale>
#include <cstdio>
#include <string_view>

#include "ocr/worker.hpp"

int main(int argc, char** argv) {
  // Letter texts are UTF-8; tesseract works under this locale too.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (argc == 3 && std::string_view(argv[1]) == "--ocr-worker") {
    return orvelo::ocr::workerMain(argv[2]);
  }
  std::fputs("uso: orvelo-ocr --ocr-worker LISTA\n", stderr);
  return 2;
}
