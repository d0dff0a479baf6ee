#include "archive/entry_name.hpp"

#include <algorithm>

#include "base/safe_name.hpp"

namespace orvelo::archive {

namespace {

// Longer than any extension a letter or its annexes have; a longer one would make the
// name too long to create.
constexpr size_t kLongestExtension = 16;
// The stem's length in characters, leaving room for the extension and " (2)" marks.
constexpr size_t kStemChars = 90;

std::string extensionOf(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot);
  if (ext.size() > kLongestExtension || ext.back() == '.' || ext.back() == ' ' ||
      std::any_of(ext.begin(), ext.end(), base::forbiddenInName)) {
    return "";
  }
  return ext;
}

}  // namespace

CleanName cleanEntryName(const std::string& element) {
  const std::string ext = extensionOf(element);
  return {base::safe(element.substr(0, element.size() - ext.size()), kStemChars), ext};
}

}  // namespace orvelo::archive
