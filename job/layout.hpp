// Where a run puts things below the destination folder, and how it recognises a copy
// already there.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace orvelo::job {

// destination / safe(name, 60).
std::filesystem::path accountFolder(const std::filesystem::path& destination,
                                    std::string_view accountName);

// The folder name of one notice: safe("<date> - <first 50 characters of title> (<id>)",
// 110), with "sin fecha" for an empty date.
std::string noticeFolderName(std::string_view date, std::string_view title, std::string_view id);

// The file name (without ".pdf") of a notice's next document named `portalName`:
// safe(portalName, 90), with " (2)" added while any name it would take on disk — the
// document itself, its archive under ".rar" or ".zip", or the folder it unpacks into —
// is one that an earlier document of the notice takes (`used`, compared without regard to
// letter case, as Windows does). So «X.zip» and «X» in one notice never share a file.
std::string documentName(std::set<std::string>& used, std::string_view portalName);

// The usable copy of a document already on disk for `target` (a path ending in ".pdf"):
// the target itself, or the same name with ".rar" or ".zip" once the archive step has
// renamed it, whichever comes first and passes the completeness test (an archive read back
// whole). Empty when none does, so a cut-short or damaged copy is fetched again.
std::filesystem::path existingDownload(const std::filesystem::path& target);

}  // namespace orvelo::job
