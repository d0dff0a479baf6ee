// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <vector>

#include "base/file.hpp"
#include "base/path_text.hpp"
#include "store/trust.hpp"

namespace orvelo::store {

namespace fs = std::filesystem;

namespace {

// The current user's SID, copied out of the process token.
std::vector<BYTE> userSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buf(size);
  std::vector<BYTE> out;
  if (size > 0 && GetTokenInformation(token, TokenUser, buf.data(), size, &size)) {
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    out.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
  }
  CloseHandle(token);
  return out;
}

// Owned by this user, or by the machine's administrators or the system, who can do
// anything with it anyway (a folder made from an elevated program belongs to them).
bool ownedByUs(const fs::path& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  std::unique_ptr<void, decltype(&LocalFree)> held(sd, LocalFree);
  std::vector<BYTE> me = userSid();
  if (!me.empty() && EqualSid(owner, me.data())) return true;
  for (WELL_KNOWN_SID_TYPE t : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
    if (IsWellKnownSid(owner, t)) return true;
  }
  return false;
}

}  // namespace

base::Error checkFolder(const fs::path& dir, std::initializer_list<std::string_view> files) {
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (!CreateDirectoryW(base::systemPath(dir).c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return base::Error("No se pudo crear la carpeta de datos «" + base::pathText(dir) +
                       "» (error " + std::to_string(GetLastError()) + ").");
  }
  auto check = [](const fs::path& p, bool folder) -> base::Error {
    using Kind = base::FolderEntry::Kind;
    const Kind kind = base::kindOf(p);
    if (kind == Kind::link) return base::Error(linkRefusal(p));
    if (kind == Kind::other &&
        GetFileAttributesW(base::systemPath(p).c_str()) == INVALID_FILE_ATTRIBUTES) {
      return {};  // missing: made by this user when needed
    }
    if (folder && kind != Kind::folder) return base::Error(notFolderRefusal(p));
    if (!ownedByUs(base::systemPath(p))) return base::Error(ownerRefusal(p, folder));
    return {};
  };
  if (base::Error err = check(dir, true)) return err;
  for (std::string_view name : files) {
    if (base::Error err = check(dir / std::string(name), false)) return err;
  }
  return {};
}

}  // namespace orvelo::store
