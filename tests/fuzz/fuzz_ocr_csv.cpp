// The accumulated extract is a file users edit in a spreadsheet, so its reader and the path
// rule applied to its "Archivo" column must take any bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ocr/ocr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto records = orvelo::ocr::readCSVLenient(in);
  for (const auto& rec : records) {
    if (rec.empty()) std::abort();  // every record has at least one field
  }
  size_t cut = in.find('\n');
  std::string base(in.substr(0, cut));
  std::string target(cut == std::string_view::npos ? std::string_view() : in.substr(cut + 1));
  for (auto style : {orvelo::ocr::PathStyle::posix, orvelo::ocr::PathStyle::windows}) {
    std::string rel = orvelo::ocr::relPathStyled(base, target, style);
    if (rel != target && rel.starts_with("..")) std::abort();
  }
  return 0;
}
