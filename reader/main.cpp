// The OCR worker as a program of its own: `orvelo-ocr --ocr-worker LIST`, the same arguments
// and protocol as the program's worker mode, which hands its work over to this one.
#include <clocale>
#include <cstdio>

#include "reader/platform.hpp"
#include "reader/reader.hpp"

int main(int argc, char** argv) {
  // Letter texts are UTF-8; tesseract works under this locale too.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::vector<std::string> args = orvelo::reader::workerArguments(argc, argv);
  if (args.size() == 3 && args[1] == orvelo::reader::kWorkerMode)
    return orvelo::reader::workerMain(args[2]);
  std::fputs("uso: orvelo-ocr --ocr-worker LISTA\n", stderr);
  return 2;
}
