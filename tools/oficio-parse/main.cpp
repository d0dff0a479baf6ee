// oficio-parse: prints what the parser makes of OCR text files, one JSON object per record
// and line, so that a person debugging a letter sees its records field by field.
//
//   oficio-parse [--hint DOCUMENTO] FILE...
//   oficio-parse --repeat N FILE...   parses every file N times on one core and prints the
//                                     letters parsed per second instead of the records
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "parser/parser.hpp"

using orvelo::base::JsonWriter;

namespace {
int timeParses(const std::vector<std::string>& texts, long repeat) {
  size_t records = 0;
  auto start = std::chrono::steady_clock::now();
  for (long k = 0; k < repeat; ++k) {
    for (const auto& t : texts) records += orvelo::parser::ParseOficio(t).size();
  }
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  double letters = static_cast<double>(texts.size()) * static_cast<double>(repeat);
  std::printf("%.0f letters (%zu records) in %.3f s: %.0f letters/s\n", letters, records,
              took.count(), letters / took.count());
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> hints, texts;
  long repeat = 0;
  int status = 0;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hint" && i + 1 < argc) {
      hints = {argv[++i]};
      continue;
    }
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    ++files;
    auto [text, err] = orvelo::base::readFile(arg);
    if (err) {
      std::fprintf(stderr, "oficio-parse: %s: %s\n", arg.c_str(),
                   orvelo::base::errorText(err).c_str());
      status = 1;
      continue;
    }
    if (repeat > 0) {
      texts.push_back(text);
      continue;
    }
    for (const auto& r : orvelo::parser::ParseOficio(text, hints)) {
      JsonWriter w;
      w.beginObject()
          .key("file")
          .value(arg)
          .key("FechaOficio")
          .value(r.FechaOficio)
          .key("Nombre")
          .value(r.Nombre)
          .key("Alias")
          .value(r.Alias)
          .key("RFC")
          .value(r.RFC)
          .key("CURP")
          .value(r.CURP)
          .key("FechaNac")
          .value(r.FechaNac)
          .key("Accion")
          .value(r.Accion)
          .key("Detalle")
          .value(r.Detalle)
          .key("Oficio")
          .value(r.Oficio)
          .key("Acuerdo")
          .value(r.Acuerdo)
          .key("Revisar")
          .value(r.Revisar)
          .endObject();
      std::printf("%s\n", w.str().c_str());
    }
  }
  if (files == 0) {
    std::fprintf(stderr, "uso: oficio-parse [--hint DOCUMENTO | --repeat N] ARCHIVO...\n");
    return 2;
  }
  if (repeat > 0 && status == 0) return timeParses(texts, repeat);
  return status;
}
