// RAR 5 block walk on arbitrary bytes: no crash, no over-read, errors as values.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/archive.hpp"
#include "archive/rar5.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(orvelo::archive::rar5Sig);
  bytes.append(reinterpret_cast<const char*>(data), size);
  (void)orvelo::archive::checkRAR5Stored(bytes);
  return 0;
}
