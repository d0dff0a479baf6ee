// Checks of RAR archives before they are handed to the extractor.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace orvelo::archive {

// Walks the blocks of the RAR 5 archive in `data` and compares every stored file with its
// CRC-32 and size; compressed files are left to the extractor, which checks them as it
// decompresses. Also refuses encrypted and split archives, with the texts of the RAR 4
// reader.
base::Error checkRAR5Stored(std::string_view data);

// Reads every file of a RAR archive (4 or 5) through the extractor's own reader, which
// checks compressed files as it decompresses them, keeping none of it and stopping past
// the unpacking limits (errArchiveTooLarge).
base::Error checkRARDecompressed(std::string_view data);

}  // namespace orvelo::archive
