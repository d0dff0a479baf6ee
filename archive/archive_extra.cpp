/*
 * Lists the PDFs below a path, depth first, sorting each folder by name before adding its files or
 * entering its sub-folders.
 */
#include <algorithm>
#include <string>

#include "archive/archive.hpp"
#include "base/file.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

bool isPDFName(const std::string& name) {
  // Only the last dot counts: "carta.PDF" passes and "carta.pdf.zip" does not.
  size_t dot = name.rfind('.');
  return dot != std::string::npos && base::toLower(name.substr(dot)) == ".pdf";
}

void walkPDFs(const fs::path& dir, std::vector<fs::path>& out) {
  std::vector<std::pair<std::string, base::FolderEntry>> children;
  for (base::FolderEntry& e : base::listFolder(dir)) {
    children.emplace_back(base::pathText(e.path.filename()), std::move(e));
  }
  // Folders and files sort together, so the contents of a folder "b" come between "a.pdf" and
  // "c.pdf".
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, child] : children) {
    if (child.kind == base::FolderEntry::Kind::folder) {
      walkPDFs(child.path, out);
    } else if (child.kind == base::FolderEntry::Kind::file && isPDFName(name)) {
      out.push_back(child.path);
    }
  }
}

}  // namespace

std::vector<fs::path> collectPDFs(const fs::path& root) {
  std::vector<fs::path> out;
  const base::FolderEntry::Kind kind = base::kindOf(root);
  // A root that is itself a PDF gives a one-element list; a root of another kind gives an empty
  // one.
  if (kind == base::FolderEntry::Kind::folder) {
    walkPDFs(root, out);
  } else if (kind == base::FolderEntry::Kind::file && isPDFName(base::pathText(root.filename()))) {
    out.push_back(root);
  }
  return out;
}

}  // namespace orvelo::archive
