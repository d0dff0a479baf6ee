// Name decoding of the RAR 4 reader, open to the tests and the fuzz targets.
#pragma once

#include <string>
#include <string_view>

namespace orvelo::archive {

// A RAR 4 file-name field as UTF-8. With `unicode` (header flag 0x200) the field holds
// the OEM name, a zero byte and the compressed UTF-16 name; a field without the zero byte
// is taken as UTF-8 as it is. Without `unicode` the field is code page 850.
std::string decodeRarName(std::string_view field, bool unicode);

// Code page 850 bytes as UTF-8: ASCII stays, the upper-half letters Spanish names use are
// mapped, every other upper-half byte becomes "_".
std::string cp850(std::string_view bytes);

}  // namespace orvelo::archive
