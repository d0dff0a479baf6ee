// The worker's line clean-up and key repair on arbitrary recognised text: no crash, and
// valid UTF-8 in gives valid UTF-8 out.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "ocr/worker_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in =
      orvelo::base::toValidUTF8(std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<orvelo::ocr::Word> words;
  float confidence = 0;
  for (std::string_view f : orvelo::base::fields(in)) {
    words.push_back({std::string(f), confidence});
    confidence = confidence >= 90 ? 0 : confidence + 30;
  }
  std::string line = orvelo::ocr::repairKeys(orvelo::ocr::lineText(words));
  if (!orvelo::base::validUTF8(line)) std::abort();
  return 0;
}
