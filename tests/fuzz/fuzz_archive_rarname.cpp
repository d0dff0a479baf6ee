// RAR 4 name decoding: the first byte chooses the Unicode flag, the rest is the name field.
// Decoded names (code page 850 or the compressed Unicode form) are always valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/rar.hpp"
#include "base/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool unicode = data[0] & 1;
  std::string_view field(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string name = orvelo::archive::decodeRarName(field, unicode);
  const bool taken = unicode && field.find('\0') == std::string_view::npos;
  if (!taken && !orvelo::base::validUTF8(name)) std::abort();
  return 0;
}
