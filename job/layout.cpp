/*
 * Builds path pieces from account, notice and document names, and looks for a finished copy on
 * disk. Each piece passes through base::safe before it joins a path. The only state is the
 * caller's `used` set, which must be kept across one notice's documents.
 */
#include "job/layout.hpp"

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/safe_name.hpp"
#include "base/text.hpp"
#include "portal/portal.hpp"

namespace orvelo::job {

namespace fs = std::filesystem;

namespace {

// The first `n` characters of `s`, invalid bytes counting one each and kept as they are.
std::string_view firstChars(std::string_view s, size_t n) {
  size_t i = 0;
  // Steps by whole decoded characters, so the cut never splits one: an "ñ" in UTF-8 counts once
  // but advances two bytes.
  for (size_t count = 0; i < s.size() && count < n; ++count) i += base::decodeRune(s, i).len;
  return s.substr(0, i);
}

}  // namespace

fs::path accountFolder(const fs::path& destination, std::string_view accountName) {
  return destination / base::pathFromText(base::safe(accountName, 60));
}

std::string noticeFolderName(std::string_view date, std::string_view title, std::string_view id) {
  std::string name = date.empty() ? "sin fecha" : std::string(date);
  name += " - ";
  name += firstChars(title, 50);
  name += " (";
  name += id;
  name += ")";
  return base::safe(name, 110);
}

std::string documentName(std::set<std::string>& used, std::string_view portalName) {
  std::string name = base::safe(portalName, 90);
  auto taken = [&](const std::string& lower) {
    for (std::string_view ext : {"", ".pdf", ".rar", ".zip"}) {
      if (used.count(lower + std::string(ext))) return true;
    }
    return false;
  };
  while (taken(base::toLower(name))) name += " (2)";
  // All four forms are reserved: after "X.zip", a document "X" finds "x.zip" taken and becomes "X
  // (2)".
  const std::string lower = base::toLower(name);
  for (std::string_view ext : {"", ".pdf", ".rar", ".zip"}) used.insert(lower + std::string(ext));
  return name;
}

fs::path existingDownload(const fs::path& target) {
  std::string text = base::pathText(target);
  std::string_view stem = text;
  // Cuts only a final ".pdf", so other dots survive: "Oficio 1.2.pdf" leads to "Oficio 1.2.rar".
  if (stem.ends_with(".pdf")) stem.remove_suffix(4);
  for (const fs::path& candidate : {target, base::pathFromText(std::string(stem) + ".rar"),
                                    base::pathFromText(std::string(stem) + ".zip")}) {
    if (base::kindOf(candidate) == base::FolderEntry::Kind::file &&
        portal::pdfComplete(candidate)) {
      return candidate;
    }
  }
  return {};
}

}  // namespace orvelo::job
