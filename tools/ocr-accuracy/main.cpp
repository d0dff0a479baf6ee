// Runs the OCR worker over letters and scores the result. Started as
// `ocr-accuracy --ocr-worker LIST` it is the worker itself, as the program is.
#include <cstdio>
#include <string>

#include "ocr/worker.hpp"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--ocr-worker") return orvelo::ocr::workerMain(argv[2]);
  std::fprintf(stderr, "uso: ocr-accuracy --ocr-worker LISTA\n");
  return 2;
}
