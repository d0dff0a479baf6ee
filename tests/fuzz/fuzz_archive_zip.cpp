// ZIP reader on arbitrary bytes: no crash, no over-read, errors as values.
#include <cstdint>
#include <string_view>

#include "archive/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto r = orvelo::archive::readZip(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)r;
  return 0;
}
