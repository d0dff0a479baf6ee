// The reader's clean-up of recognised lines, shared by its files and its tests; private to
// reader/.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvelo::reader {

// One word as the recogniser read it, with its confidence from 0 to 100.
struct Word {
  std::string text;
  float confidence = 0;
};

// A line's words joined with single blanks, without the specks and ruling remnants the
// recogniser read: words of marks only, anywhere; at the line's ends words with no letter
// or digit, or short unlikely ones it was unsure of; quotation marks that pair with none.
std::string lineText(std::vector<Word> words);

// The recognised line with its tax and population keys put right: a word shaped like an
// RFC or a CURP whose check character fails is tried again with the characters OCR
// commonly mistakes for one another, and the one reading that passes is kept.
std::string repairKeys(std::string_view line);

}  // namespace orvelo::reader
