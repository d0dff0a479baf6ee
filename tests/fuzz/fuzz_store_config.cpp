// A settings file cut short or damaged is read for what it still holds: any bytes must be
// read without a fault, and a well-formed file exactly as the lenient reader reads it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json_read.hpp"
#include "store/config_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  orvelo::store::ConfigText text = orvelo::store::readConfigText(in);
  if (text.whole && text.root != orvelo::base::parseJson(in)) std::abort();
  if (!text.whole && text.root.is_discarded()) std::abort();
  return 0;
}
