// Files the program writes: replaced whole or not at all, and never written through a name
// or folder that someone else planted (a link to another of the user's files).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace orvelo::base {

inline constexpr std::filesystem::perms kOwnerOnly =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr std::filesystem::perms kReadableByAll =
    kOwnerOnly | std::filesystem::perms::group_read | std::filesystem::perms::others_read;

// A file written under a temporary name beside its final path and put in place by
// commit(). The temporary is always created new, so nothing already there is written
// through, and the final rename replaces whatever has the name (a link included) instead
// of following it. Dropped without commit(), the temporary is removed.
class NewFile {
 public:
  static Result<std::unique_ptr<NewFile>> beside(const std::filesystem::path& path,
                                                 std::filesystem::perms perms = kOwnerOnly);
  ~NewFile();
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  Error write(std::string_view data);
  // Flushes the file to disk and renames it over the final path.
  Error commit();
  const std::filesystem::path& tempPath() const { return temp_; }

 private:
  NewFile(std::filesystem::path path, std::filesystem::path temp, intptr_t handle);
  std::filesystem::path path_, temp_;
  intptr_t handle_;
  bool open_ = true, placed_ = false;
};

// Writes `data` to a new file beside `path` with the given permissions (where the file
// system has them), flushes it to disk and renames it over `path`. On failure `path` is
// untouched and the temporary file is removed.
Error writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                      std::filesystem::perms perms = kOwnerOnly);

// Opens `path` for writing as a new, empty file for a writer that fills it in place (a
// download's ".part"): whatever had the name is removed first (a link itself, never what
// it points to), and the file is then created exclusively, so that a link planted in
// between is refused instead of followed.
Result<std::FILE*> createFresh(const std::filesystem::path& path,
                               std::filesystem::perms perms = kReadableByAll);

// Creates `dir` and its missing parents, at any path length (what
// std::filesystem::create_directories does up to 260 units on Windows); no error when it
// is already a folder.
Error makeDirs(const std::filesystem::path& dir);

// Creates `dir` and its missing parents, refusing it when `dir` or any folder between
// `root` and it is a link (or no folder at all): files put there would land wherever the
// link points. `root` itself is taken as it is (and created when missing).
Error makeRealDirs(const std::filesystem::path& root, const std::filesystem::path& dir);

// The same refusal without creating anything: an error when a folder between `root` and
// `dir` that exists is a link.
Error refuseLinks(const std::filesystem::path& root, const std::filesystem::path& dir);

// Whether a file name is one NewFile gives its temporaries ("<name>.tmp-XXXXXX", and the
// "<name>.tmp-<process>-<n>" of earlier versions on Windows).
bool isTempName(std::string_view fileName);

// Removes the temporaries in `dir` (not below it) that a process killed while writing
// left behind. Call it only when no other instance can be writing there.
void removeTempFiles(const std::filesystem::path& dir);

// The whole file.
Result<std::string> readFile(const std::filesystem::path& path);

// `path` as the system's file calls take it at any length. Windows takes a plain path only
// up to 260 UTF-16 units; past that, only the "\\?\" form of the absolute, normalised path
// ("\\?\UNC\server\share\…" on a share), which it then takes literally: "/", "." and ".."
// are resolved here first. Elsewhere the path itself. Paths are kept in their plain form and
// converted only for the call, because the library's own path operations (and its folder
// listing, which stops at 260 units) do not understand that form.
std::filesystem::path systemPath(const std::filesystem::path& path);

// One entry of a folder, as it is on disk: a link is a link, never what it points to.
struct FolderEntry {
  enum class Kind { file, folder, link, other };
  std::filesystem::path path;  // the listed folder joined with the entry's name
  Kind kind = Kind::other;
};

// The entries of `dir` (not below it), at any path length; empty when it cannot be read.
std::vector<FolderEntry> listFolder(const std::filesystem::path& dir);

// What `path` is on disk, a link not followed (on Windows a link is a reparse point that
// names another place: a symbolic link or a junction, not a cloud placeholder); `other`
// also when nothing has the name.
FolderEntry::Kind kindOf(const std::filesystem::path& path);

// Removes the file at `path`, or the link itself when it is one; never a folder, never what
// a link points to. False when nothing was removed.
bool removeFile(const std::filesystem::path& path);

// Removes the folder `dir` with everything below it, at any path length; links inside are
// removed themselves, never followed.
void removeFolder(const std::filesystem::path& dir);

// Test seam: called after the temporary file is complete and before the rename; a false
// return abandons the replacement as a crash at that moment would.
void setBeforeRenameHook(std::function<bool(const std::filesystem::path& temp)> hook);

}  // namespace orvelo::base
