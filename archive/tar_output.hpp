// Reading the system tar's report of a failed extraction.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvelo::archive {

// One entry tar reports as not extracted whole: a line "<name>: <message>".
struct ReportedEntry {
  std::string_view name, message;
};

// The entries tar's output names, in order; tar's own "tar: …" lines (and those of tar.exe
// and bsdtar) and lines without a name are not entries.
std::vector<ReportedEntry> reportedEntries(std::string_view output);

// tar, unlike the program's own extraction, leaves whatever it wrote of a reported entry on
// disk. Removes each regular file a reported entry names inside `root`; names that are
// absolute or climb out of it (which tar refused anyway) and an entry refused because
// another of the archive already took its name ("<name>: Already exists", the file then
// being that other entry's) touch nothing.
void removeReportedFiles(const std::filesystem::path& root, std::string_view output);

}  // namespace orvelo::archive
