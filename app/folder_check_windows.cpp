/*
 * Decides whether a redirected folder leads to something the user owns, and whether a folder takes
 * new files. foreignLink reads the attributes of the link itself, then ownedByUser opens the path
 * through the link and compares the target's owner with the user in the process token.
 */
#include <windows.h>
// After windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <string>

#include "app/folder_check.hpp"
#include "base/secret.hpp"

namespace orvelo::app {

namespace fs = std::filesystem;

namespace {

// The owner of `path` (following redirections) is the user of this process.
bool ownedByUser(const fs::path& path) {
  // Without FILE_FLAG_OPEN_REPARSE_POINT the open follows the link to its target, and a directory
  // can be opened only with FILE_FLAG_BACKUP_SEMANTICS. A target that cannot be opened counts as
  // not owned, so foreignLink refuses a dangling link.
  HANDLE h = CreateFileW(path.c_str(), READ_CONTROL,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                             nullptr, nullptr, &sd);
  CloseHandle(h);
  if (rc != ERROR_SUCCESS) return false;
  bool same = false;
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    char buf[256];
    DWORD len = 0;
    if (GetTokenInformation(token, TokenUser, buf, sizeof buf, &len)) {
      same = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buf)->User.Sid) != FALSE;
    }
    CloseHandle(token);
  }
  // `owner` points into this descriptor, so it is freed only after EqualSid.
  LocalFree(sd);
  return same;
}

}  // namespace

bool foreignLink(const fs::path& folder) {
  DWORD attrs = GetFileAttributesW(folder.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  return !ownedByUser(folder);
}

std::error_code probeWrite(const fs::path& folder) {
  const fs::path probe = folder / (L".orvelo-prueba-" + fs::path(base::randomHex(6)).wstring());
  // CREATE_NEW fails on an existing name, and FILE_FLAG_DELETE_ON_CLOSE has CloseHandle remove the
  // probe, so no separate delete is needed.
  HANDLE h = CreateFileW(
      probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
  DWORD written = 0;
  std::error_code ec;
  if (!WriteFile(h, "x", 1, &written, nullptr) || written != 1) {
    ec = {static_cast<int>(GetLastError()), std::system_category()};
  }
  CloseHandle(h);
  return ec;
}

}  // namespace orvelo::app
