#include "app/page_texts.hpp"

namespace orvelo::app {

// The page is written for Windows: DPAPI keeps the passwords and Windows' OCR reads.
const std::vector<std::pair<std::string_view, std::string_view>>& platformTexts() {
  static const std::vector<std::pair<std::string_view, std::string_view>> none;
  return none;
}

}  // namespace orvelo::app
