// Checks of RAR 5 archives of the program's own.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace orvelo::archive {

// Walks the blocks of the RAR 5 archive in `data` and compares every stored file with its
// CRC-32 and size; compressed files are left to the extractor, which checks them as it
// decompresses. Also refuses encrypted and split archives, with the texts of the RAR 4
// reader.
base::Error checkRAR5Stored(std::string_view data);

}  // namespace orvelo::archive
