#include <algorithm>
#include <string>
#include <system_error>

#include "archive/archive.hpp"
#include "base/path_text.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

bool isPDFName(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && base::toLower(name.substr(dot)) == ".pdf";
}

void walkPDFs(const fs::path& dir, std::vector<fs::path>& out) {
  std::error_code ec;
  std::vector<std::pair<std::string, fs::path>> children;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    children.emplace_back(base::pathText(it->path().filename()), it->path());
  }
  if (ec) return;
  std::sort(children.begin(), children.end());
  for (const auto& [name, child] : children) {
    auto st = fs::symlink_status(child, ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      walkPDFs(child, out);
    } else if (fs::is_regular_file(st) && isPDFName(name)) {
      out.push_back(child);
    }
  }
}

}  // namespace

std::vector<fs::path> collectPDFs(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  auto st = fs::symlink_status(root, ec);
  if (ec) return out;
  if (fs::is_directory(st)) {
    walkPDFs(root, out);
  } else if (fs::is_regular_file(st) && isPDFName(base::pathText(root.filename()))) {
    out.push_back(root);
  }
  return out;
}

}  // namespace orvelo::archive
