// The page as this platform serves it: the texts that say how passwords are protected
// and which OCR reads the letters must be true where the program runs
// (page_texts_posix.cpp, page_texts_windows.cpp).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvelo::app {

// Pairs of (text as the page is written, text on this platform).
const std::vector<std::pair<std::string_view, std::string_view>>& platformTexts();

// The page with every text of platformTexts() replaced.
std::string platformPage(std::string_view html);

}  // namespace orvelo::app
