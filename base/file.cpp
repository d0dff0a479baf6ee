#include "base/file.hpp"

#include <fstream>
#include <iterator>
#include <random>

#include "base/file_platform.hpp"
#include "base/path_text.hpp"
#include "base/thread_safety.hpp"

namespace orvelo::base {

namespace fs = std::filesystem;

namespace {

Mutex hookMu;
std::function<bool(const fs::path&)> beforeRename GUARDED_BY(hookMu);

constexpr std::string_view kTempMark = ".tmp-";
constexpr std::string_view kTempChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr size_t kTempSuffix = 6;

std::string tempSuffix() {
  thread_local std::mt19937 gen{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, kTempChars.size() - 1);
  std::string s;
  for (size_t i = 0; i < kTempSuffix; ++i) s += kTempChars[pick(gen)];
  return s;
}

bool allOf(std::string_view s, std::string_view chars) {
  return !s.empty() && s.find_first_not_of(chars) == std::string_view::npos;
}

}  // namespace

NewFile::NewFile(fs::path path, fs::path temp, intptr_t handle)
    : path_(std::move(path)), temp_(std::move(temp)), handle_(handle) {}

Result<std::unique_ptr<NewFile>> NewFile::beside(const fs::path& path, fs::perms perms) {
  Error last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path temp = path;
    temp += pathFromText(std::string(kTempMark) + tempSuffix());
    auto [created, err] = createExclusive(temp, perms);
    if (!err) return {std::unique_ptr<NewFile>(new NewFile(path, temp, created.handle)), {}};
    // The temporary name is the program's business: the user is told of the file they know.
    last = Error("no se pudo guardar " + pathText(path) + ": " + created.reason);
    if (!created.exists) break;
  }
  return {nullptr, last};
}

NewFile::~NewFile() {
  if (open_) closeHandle(handle_);
  if (!placed_) removeFile(temp_);
}

Error NewFile::write(std::string_view data) {
  Error err = writeHandle(handle_, data);
  return err ? wrap("no se pudo escribir " + pathText(path_), err) : Error();
}

Error NewFile::commit() {
  open_ = false;
  if (Error err = syncAndClose(handle_)) return wrap("no se pudo guardar " + pathText(path_), err);
  {
    MutexLock lock(hookMu);
    if (beforeRename && !beforeRename(temp_)) {
      placed_ = true;  // left behind, as a process killed at this point would leave it
      return Error("reemplazo interrumpido");
    }
  }
  if (Error err = replaceFile(temp_, path_)) return err;
  placed_ = true;
  return {};
}

Error writeFileAtomic(const fs::path& path, std::string_view data, fs::perms perms) {
  auto [file, err] = NewFile::beside(path, perms);
  if (err) return err;
  if (Error e = file->write(data)) return e;
  return file->commit();
}

Result<std::FILE*> createFresh(const fs::path& path, fs::perms perms) {
  removeFile(path);  // a failure shows when creating
  auto [created, err] = createExclusive(path, perms);
  if (err) return {nullptr, err};
  std::FILE* f = streamOf(created.handle);
  if (!f) return {nullptr, Error("no se pudo abrir " + pathText(path))};
  return {f, {}};
}

namespace {

// Walks the folders from below `root` down to `dir`, calling `each` on every one.
Error eachFolderBelow(const fs::path& root, const fs::path& dir,
                      const std::function<Error(const fs::path&)>& each) {
  const fs::path rel = dir.lexically_relative(root);
  if (rel.empty() || *rel.begin() == "..")
    return Error("carpeta fuera del destino: " + pathText(dir));
  fs::path at = root;
  for (const fs::path& part : rel) {
    if (part == ".") continue;
    at /= part;
    if (kindOf(at) == FolderEntry::Kind::link) {
      return Error("la carpeta " + pathText(at) +
                   " es un enlace a otro lugar; no se escribe a través de ella");
    }
    if (Error err = each(at)) return err;
  }
  return {};
}

}  // namespace

Error makeDirs(const fs::path& dir) {
  fs::path at;
  Error first;
  for (const fs::path& part : dir) {
    at /= part;
    // A drive, a share or the root is there or not: only the folders below are made. A
    // parent the user may not write to (C:\Users) may refuse creation although it exists.
    if (!at.has_relative_path()) continue;
    Error err = makeDir(at);
    if (err && !first) first = err;
  }
  return kindOf(dir) == FolderEntry::Kind::folder ? Error() : first;
}

Error makeRealDirs(const fs::path& root, const fs::path& dir) {
  ignoreError(makeDirs(root));  // the root is taken as it is; a failure shows below
  return eachFolderBelow(root, dir, makeDir);
}

Error refuseLinks(const fs::path& root, const fs::path& dir) {
  return eachFolderBelow(root, dir, [](const fs::path&) { return Error(); });
}

bool isTempName(std::string_view name) {
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return false;
  std::string_view tail = name.substr(mark + kTempMark.size());
  if (tail.size() == kTempSuffix && allOf(tail, kTempChars)) return true;
  const size_t dash = tail.find('-');
  return dash != std::string_view::npos && allOf(tail.substr(0, dash), "0123456789") &&
         allOf(tail.substr(dash + 1), "0123456789");
}

void removeTempFiles(const fs::path& dir) {
  for (const FolderEntry& e : listFolder(dir)) {
    // A link is removed itself, never its target; a folder is never removed.
    if (isTempName(pathText(e.path.filename()))) removeFile(e.path);
  }
}

void removeFolder(const fs::path& dir) {
  for (const FolderEntry& e : listFolder(dir)) {
    if (e.kind == FolderEntry::Kind::folder) {
      removeFolder(e.path);
    } else {
      removeFile(e.path);
    }
  }
  removeEmptyFolder(dir);
}

Result<std::string> readFile(const fs::path& path) {
  std::ifstream in(systemPath(path), std::ios::binary);
  if (!in) return {{}, Error("no se pudo abrir " + pathText(path))};
  // One allocation of the file's size: archives are read whole, and a buffer grown by
  // doubling would need up to twice their size at its peak.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.clear();  // a pipe has no end to seek to: it is read through below
  in.seekg(0, std::ios::beg);
  in.clear();
  std::string data;
  if (size > 0) {
    data.resize(static_cast<size_t>(size));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) return {{}, Error("no se pudo leer " + pathText(path))};
    in.clear();
  }
  // Whatever the size did not announce (a file still growing, or one without a size).
  data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return {{}, Error("no se pudo leer " + pathText(path))};
  return {std::move(data), {}};
}

void setBeforeRenameHook(std::function<bool(const fs::path&)> hook) {
  MutexLock lock(hookMu);
  beforeRename = std::move(hook);
}

}  // namespace orvelo::base
