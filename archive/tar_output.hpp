// Reading the system tar's report of a failed extraction.
#pragma once

#include <filesystem>
#include <string_view>

namespace orvelo::archive {

// tar reports each entry it could not extract whole as a line "<name>: <message>" and,
// unlike the program's own extraction, leaves whatever it wrote of that entry on disk.
// Removes each regular file such a line names inside `root`; names that are absolute or
// climb out of it (which tar refused anyway), tar's own "tar: …" lines and an entry refused
// because another of the archive already took its name ("<name>: Already exists", the file
// then being that other entry's) touch nothing.
void removeReportedFiles(const std::filesystem::path& root, std::string_view output);

}  // namespace orvelo::archive
