// Which download rows are letters the extraction run reads, and where their texts are
// cached; shared by the extraction run and the background reading so that both look in one
// place. Private to ocr/.
#pragma once

#include <cstdint>
#include <filesystem>

#include "download_log/download_log.hpp"

namespace orvelo::ocr {

// The text-cache file of the row's letter, below accountFolder / "_texto_oficios", when the
// extraction run selects the row: a downloaded, present or unpacked letter (or one cut
// short), saved as a real PDF, of a notice about blocked persons. Empty for any other row.
std::filesystem::path letterText(const std::filesystem::path& accountFolder,
                                 const download_log::DownloadRow& row);

// A text shorter than this says nothing of the letter: the cache does not count it, and the
// extraction run takes such a letter for unreadable.
inline constexpr uintmax_t kCachedMinBytes = 50;

// A cached text counts once its file is larger than kCachedMinBytes; such a letter is never
// read by OCR again.
bool textCached(const std::filesystem::path& txt);

}  // namespace orvelo::ocr
