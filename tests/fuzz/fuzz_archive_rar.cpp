// RAR 4 reader on arbitrary bytes: no crash, no over-read, and every entry a view inside
// the input.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto r = orvelo::archive::readRAR4Stored(in);
  for (const auto& e : r.value) {
    if (e.Data.data() < in.data() || e.Data.data() + e.Data.size() > in.data() + in.size()) {
      std::abort();
    }
  }
  return 0;
}
