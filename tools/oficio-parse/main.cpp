// oficio-parse: prints what the parser makes of OCR text files, one JSON object per record
// and line, so that a person debugging a letter sees its records field by field.
//
//   oficio-parse [--hint DOCUMENTO] FILE...
#include <cstdio>
#include <string>
#include <vector>

#include "base/file.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "parser/extract.hpp"

using orvelo::base::JsonWriter;

int main(int argc, char** argv) {
  std::vector<std::string> hints;
  int status = 0;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--hint" && i + 1 < argc) {
      hints = {argv[++i]};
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
    std::fprintf(stderr, "uso: oficio-parse [--hint DOCUMENTO] ARCHIVO...\n");
    return 2;
  }
  return status;
}
