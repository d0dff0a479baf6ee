// Any attribute text parses into a table without a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "portal/scrape.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  orvelo::portal::Attrs a = orvelo::portal::attrs(in);
  for (const auto& [name, value] : a) {
    if (name.empty()) __builtin_trap();
  }
  return 0;
}
