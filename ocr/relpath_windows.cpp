// Windows file names do not tell letter case apart, so neither do the paths compared here.
#include "ocr/extract_csv.hpp"

namespace orvelo::ocr {

std::string relPath(const std::string& base, const std::string& target) {
  return relPathStyled(base, target, PathStyle::windows);
}

}  // namespace orvelo::ocr
