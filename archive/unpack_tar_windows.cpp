// Fallback extraction with the system's own tar.exe, started without a console window.
// It refuses ".." and absolute names and does not write through symbolic links by itself,
// but it writes names as the archive gives them: device names (CON, AUX…), trailing dots
// and spaces, names longer than others can open. So it extracts into a private folder
// beside the destination, and each file is then moved into the destination under the name
// the program's own unpacking would give it. What tar does not do either is remove a file
// whose data failed its check: the files its error lines name are never moved.
#include <archive.h>
#include <archive_entry.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.hpp"
#include "archive/entry_name.hpp"
#include "archive/tar_output.hpp"
#include "archive/unpack_tar.hpp"
#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/process.hpp"
#include "base/text.hpp"

namespace orvelo::archive {

namespace {

namespace fs = std::filesystem;

// tar writes names in the ANSI code page; keep its output when it is UTF-8 already.
std::string outputText(const std::string& bytes) {
  if (bytes.empty() || base::validUTF8(bytes)) return bytes;
  int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
  return base::pathText(fs::path(wide));
}

struct Run {
  bool started = false;
  DWORD exitCode = 1;
  std::string output;  // standard output and standard error together
};

// tar started hidden, only its own standard handles inherited, its whole output kept: the
// files its error lines name are what must never be moved.
Run runTar(const fs::path& tar, const std::vector<std::string>& args) {
  Run run;
  auto [child, err] = base::start({tar, args});
  if (err) return run;
  run.started = true;
  child.closeInput();
  char buf[4096];
  while (size_t got = child.read(buf, sizeof buf)) run.output.append(buf, got);
  auto [end, waitErr] = child.wait();
  if (!waitErr) run.exitCode = static_cast<DWORD>(end.exitCode);
  return run;
}

// The regular files the archive lists, as far as it can be read: what tar should write.
size_t fileEntries(const fs::path& archive) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> a(archive_read_new(),
                                                              archive_read_free);
  archive_read_support_format_all(a.get());
  archive_read_support_filter_all(a.get());
  size_t n = 0;
  if (archive_read_open_filename_w(a.get(), base::systemPath(archive).c_str(), 1 << 16) !=
      ARCHIVE_OK) {
    return n;
  }
  struct archive_entry* e = nullptr;
  while (archive_read_next_header(a.get(), &e) >= ARCHIVE_WARN) {
    if (archive_entry_filetype(e) == AE_IFREG && archive_entry_hardlink(e) == nullptr) ++n;
  }
  return n;
}

// A new folder beside `destination` for tar to write into, private to this extraction.
base::Result<fs::path> makeStaging(const fs::path& destination) {
  static unsigned counter = 0;
  base::Error last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path staging = destination;
    staging += L".descomprimiendo-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(InterlockedIncrement(&counter));
    if (base::kindOf(staging) != base::FolderEntry::Kind::other) continue;
    last = base::makeDir(staging);
    if (!last) return {staging, {}};
  }
  return {{}, last};
}

// Moves what tar wrote below `from` into `to` under cleaned names, folders kept: the name
// rules of the program's own unpacking, two names that clean alike told apart by " (2)".
// Links and other special files tar made are left behind with the staging folder.
void moveCleaned(const fs::path& root, const fs::path& from, const fs::path& to,
                 std::vector<std::string>& problems, size_t& moved) {
  std::vector<base::FolderEntry> entries = base::listFolder(from);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path.filename() < b.path.filename(); });
  std::set<std::string> used;
  for (const base::FolderEntry& e : entries) {
    if (e.kind != base::FolderEntry::Kind::file && e.kind != base::FolderEntry::Kind::folder) {
      continue;
    }
    CleanName clean = cleanEntryName(base::pathText(e.path.filename()));
    if (e.kind == base::FolderEntry::Kind::folder) {
      // Folders that clean alike are merged; their files are told apart inside.
      const fs::path sub = to / base::pathFromText(clean.stem + clean.ext);
      if (base::Error err = base::makeRealDirs(root, sub)) {
        problems.push_back(err.message());
        continue;
      }
      used.insert(base::toLower(clean.stem + clean.ext));
      moveCleaned(root, e.path, sub, problems, moved);
      continue;
    }
    while (used.count(base::toLower(clean.stem + clean.ext))) clean.stem += " (2)";
    used.insert(base::toLower(clean.stem + clean.ext));
    if (base::Error err =
            base::replaceFile(e.path, to / base::pathFromText(clean.stem + clean.ext))) {
      problems.push_back(err.message());
    }
    ++moved;
  }
}

}  // namespace

base::Result<std::vector<fs::path>> unpackWithTar(const fs::path& archive,
                                                  const fs::path& destination) {
  if (base::Error err = base::makeRealDirs(destination.parent_path(), destination)) {
    return {collectPDFs(destination), base::Error("no se pudo descomprimir: " + err.message())};
  }
  auto [staging, stagingErr] = makeStaging(destination);
  if (stagingErr) {
    return {collectPDFs(destination),
            base::Error("no se pudo descomprimir: " + stagingErr.message())};
  }

  wchar_t root[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
  const fs::path tar =
      fs::path(std::wstring(root, n < MAX_PATH ? n : 0)) / L"System32" / L"tar.exe";
  // Without an absolute system folder the search would start in the current folder, where
  // anyone's tar.exe could sit: that counts as tar.exe not starting.
  Run run;
  if (tar.is_absolute()) {
    // Names without the archive's Unicode flag are read as UTF-8, as the in-process reader
    // elsewhere does; tar.exe would otherwise decode them through the OEM code page. The
    // long form of both paths lets tar reach folders past 260 units. "-k": two entries
    // whose names are one on disk (letter case, characters tar replaces) would otherwise
    // leave only the later; the earlier stays, and the later is counted missing below.
    run = runTar(tar, {"-x", "-k", "--options", "hdrcharset=UTF-8", "-f",
                       base::pathText(base::systemPath(archive)), "-C",
                       base::pathText(base::systemPath(staging))});
  }
  const bool whole = run.started && run.exitCode == 0;
  const std::string output = whole ? "" : outputText(run.output);
  if (!whole) removeReportedFiles(staging, output);

  std::vector<std::string> problems;
  size_t moved = 0;
  moveCleaned(destination, staging, destination, problems, moved);
  base::removeFolder(staging);
  if (!whole) problems.insert(problems.begin(), std::string(base::trimSpace(output)));
  // tar says nothing of an entry whose name another one already took on disk ("-k").
  const size_t expected = fileEntries(archive), accounted = moved + reportedEntries(output).size();
  if (run.started && expected > accounted) {
    problems.push_back(std::to_string(expected - accounted) +
                       " archivo(s) con el mismo nombre en el disco que otro del archivo "
                       "comprimido no se extrajeron");
  }
  if (problems.empty()) return {collectPDFs(destination), {}};
  std::string text;
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
  return {collectPDFs(destination), base::Error("no se pudo descomprimir: " + text)};
}

}  // namespace orvelo::archive
