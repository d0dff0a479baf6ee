/*
 * Splits tar's error text into name and message pairs, and deletes the regular files those names
 * lead to under a given root. The parsed entries are views into the caller's text, so that text
 * must outlive them; the removal runs the parser itself and needs no earlier call.
 */
#include "archive/tar_output.hpp"

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

std::vector<ReportedEntry> reportedEntries(std::string_view output) {
  std::vector<ReportedEntry> out;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    const std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon == 0) continue;
    // tar's own messages start with its program name.
    const std::string_view head = line.substr(0, colon);
    if (head == "tar.exe" || head == "tar" || head == "bsdtar") continue;
    out.push_back({head, base::trimSpace(line.substr(colon + 2))});
  }
  return out;
}

void removeReportedFiles(const std::filesystem::path& root, std::string_view output) {
  namespace fs = std::filesystem;
  for (const ReportedEntry& e : reportedEntries(output)) {
    if (e.message == "Already exists") continue;
    const fs::path name = base::pathFromText(e.name).lexically_normal();
    if (name.empty() || name.has_root_name() || name.has_root_directory()) continue;
    // Normalizing gathers whatever climbs at the front, so the first component is enough:
    // "a/../../b" becomes "../b" and is skipped, while "a/../b" becomes "b" and stays inside.
    if (*name.begin() == "..") continue;
    const fs::path target = root / name;
    if (base::kindOf(target) == base::FolderEntry::Kind::file) base::removeFile(target);
  }
}

}  // namespace orvelo::archive
