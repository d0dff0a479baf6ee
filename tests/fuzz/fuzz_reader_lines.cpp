// The worker's line clean-up and key repair on arbitrary recognised text: no crash, valid
// UTF-8 in gives valid UTF-8 out, and the notes it leaves beside changed keys never reach
// a record of the parser.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "parser/parser.hpp"
#include "reader/lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in =
      orvelo::base::toValidUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<orvelo::reader::Word> words;
  float confidence = 0;
  for (std::string_view f : orvelo::base::fields(in)) {
    words.push_back({std::string(f), confidence});
    confidence = confidence >= 90 ? 0 : confidence + 30;
  }
  std::string line = orvelo::reader::repairKeys(orvelo::reader::lineText(words));
  if (!orvelo::base::validUTF8(line)) std::abort();
  for (const auto& r : orvelo::parser::ParseOficio(
           "SE ELIMINA DE LA LISTA DE PERSONAS BLOQUEADAS A:\r\n" + line + "\r\n")) {
    for (const std::string* f : {&r.Nombre, &r.Alias, &r.RFC, &r.CURP, &r.FechaNac})
      if (f->find("⟦OCR") != std::string::npos) std::abort();
  }
  return 0;
}
