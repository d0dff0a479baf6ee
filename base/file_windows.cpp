// The Windows twins of the path-level file operations: every call goes through the "\\?\"
// form of the path, so that folders deep below the user's profile (a synced Documents tree
// holding long Spanish notice names) work past 260 UTF-16 units.
#include <windows.h>

#include <string>
#include <system_error>

#include "base/file.hpp"
#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/system_text.hpp"

namespace orvelo::base {

namespace fs = std::filesystem;

namespace {

std::string lastErrorText() {
  return systemErrorText(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// A reparse point that names another place (a symbolic link, a junction), unlike the ones
// that only mark a file's state, such as a synced folder's cloud placeholders.
bool namesAnotherPlace(DWORD attrs, DWORD tag) {
  return (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

FolderEntry::Kind kindFrom(const WIN32_FIND_DATAW& found) {
  if (namesAnotherPlace(found.dwFileAttributes, found.dwReserved0)) return FolderEntry::Kind::link;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FolderEntry::Kind::folder;
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return FolderEntry::Kind::other;
  return FolderEntry::Kind::file;
}

}  // namespace

fs::path systemPath(const fs::path& path) {
  const std::wstring& text = path.native();
  if (text.empty() || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return path;
  auto isSep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (text.size() > 2 && isSep(text[0]) && isSep(text[1])) {
    // A share («\\server\share\…»), which the library does not take as absolute.
    fs::path rest = fs::path(text.substr(2)).lexically_normal();
    rest.make_preferred();
    return L"\\\\?\\UNC\\" + rest.native();
  }
  std::error_code ec;
  fs::path full = path.is_absolute() ? path : fs::current_path(ec) / path;
  full = full.lexically_normal();
  full.make_preferred();
  return L"\\\\?\\" + full.native();
}

std::vector<FolderEntry> listFolder(const fs::path& dir) {
  std::vector<FolderEntry> out;
  std::wstring pattern = systemPath(dir).native();
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  HANDLE h =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    out.push_back({dir / name, kindFrom(found)});
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return out;
}

FolderEntry::Kind kindOf(const fs::path& path) {
  // Listing the name itself gives the reparse tag along with the attributes.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileExW(systemPath(path).c_str(), FindExInfoBasic, &found,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    // A drive's root or a share has no entry of its own to list.
    const DWORD attrs = GetFileAttributesW(systemPath(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)
               ? FolderEntry::Kind::folder
               : FolderEntry::Kind::other;
  }
  FindClose(h);
  return kindFrom(found);
}

bool removeFile(const fs::path& path) {
  const fs::path sys = systemPath(path);
  const DWORD attrs = GetFileAttributesW(sys.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  // A link to a folder is itself a folder entry: removing it as one removes the link only.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY)
    return kindOf(path) == FolderEntry::Kind::link && RemoveDirectoryW(sys.c_str());
  return DeleteFileW(sys.c_str()) != 0;
}

void removeEmptyFolder(const fs::path& path) { RemoveDirectoryW(systemPath(path).c_str()); }

Error makeDir(const fs::path& path) {
  if (CreateDirectoryW(systemPath(path).c_str(), nullptr)) return {};
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS && kindOf(path) == FolderEntry::Kind::folder) return {};
  SetLastError(code);
  return Error("no se pudo crear la carpeta " + pathText(path) + ": " +
               (code == ERROR_ALREADY_EXISTS ? "hay un archivo con ese nombre" : lastErrorText()));
}

Error replaceFile(const fs::path& from, const fs::path& to) {
  if (!MoveFileExW(systemPath(from).c_str(), systemPath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error("no se pudo reemplazar " + pathText(to) + ": " + lastErrorText());
  }
  return {};
}

}  // namespace orvelo::base
