// The fallback extraction for RAR archives the program's own reader cannot take apart
// (compressed entries, RAR 5). One implementation per platform: the system's tar.exe on
// Windows, libarchive in process elsewhere.
#pragma once

#include <filesystem>
#include <vector>

#include "base/error.hpp"

namespace orvelo::archive {

// Extracts `archive` into `destination` (created when missing) keeping the archive's own
// names and folders, never writing outside `destination`. A file whose data fails its
// check is removed rather than left looking complete. Returns every PDF then found under
// `destination` (files already there included) and, when extraction failed in any part,
// "no se pudo descomprimir: <the extractor's message>".
base::Result<std::vector<std::filesystem::path>> unpackWithTar(
    const std::filesystem::path& archive, const std::filesystem::path& destination);

}  // namespace orvelo::archive
