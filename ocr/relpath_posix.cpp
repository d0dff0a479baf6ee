/*
 * Works out relative paths with exact letter case and slash separators.
 */
#include "ocr/extract_csv.hpp"

namespace orvelo::ocr {

std::string relPath(const std::string& base, const std::string& target) {
  return relPathStyled(base, target, PathStyle::posix);
}

}  // namespace orvelo::ocr
