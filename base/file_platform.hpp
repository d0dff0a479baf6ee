// Platform twins behind the file helpers of base/file.hpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace orvelo::base {

// An open file: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = intptr_t;

// Creates `path` as a new file for writing with the given permissions (where the file
// system has them). Fails when anything already has the name, a link included, so that
// nothing planted there is ever written through; `exists` then tells that case apart.
struct Created {
  FileHandle handle = -1;
  bool exists = false;
  std::string reason;  // on failure, the system's reason alone, without the path
};
Result<Created> createExclusive(const std::filesystem::path& path, std::filesystem::perms perms);
Error writeHandle(FileHandle h, std::string_view data);
// Pushes the file to the device, then closes it (closed also on failure).
Error syncAndClose(FileHandle h);
void closeHandle(FileHandle h);
// A C stream writing to `h`, which it then owns; null on failure (`h` is then closed).
std::FILE* streamOf(FileHandle h);

// Renames `from` over `to`, replacing it in one step (a link at `to` is replaced, not
// followed).
Error replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the folder `path` when it is empty.
void removeEmptyFolder(const std::filesystem::path& path);

// Creates the one folder `path`; no error when a folder (not a link) already has the name.
Error makeDir(const std::filesystem::path& path);

// How long a file name is in the units the file system limits (bytes of UTF-8 on POSIX,
// UTF-16 code units on Windows), for one character that takes `utf8Bytes` bytes.
size_t nameUnits(char32_t rune, size_t utf8Bytes);

}  // namespace orvelo::base
