#include <clocale>
#include <string_view>

#include "app/app.hpp"
#include "ocr/ocr.hpp"

int main(int argc, char** argv) {
  // Archive names and letter texts are UTF-8; the C locale would make libarchive drop them.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  if (argc == 3 && std::string_view(argv[1]) == "--ocr-worker") {
    return orvelo::ocr::runWorkerMode(argv[2]);
  }
  return orvelo::app::run(argc, argv);
}
