// windows.h must come first: wincrypt.h relies on its types.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <string>

#include "store/protect.hpp"

namespace orvelo::store {

namespace {

// The system allocates the output buffer, and the caller must release it with LocalFree, so the
// bytes are copied out first. On failure there is no buffer to free.
base::Result<std::string> take(BOOL ok, DATA_BLOB& out, const char* what) {
  if (!ok)
    return {{}, base::Error(std::string(what) + ": error " + std::to_string(GetLastError()))};
  std::string bytes(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return {bytes, {}};
}

// Borrows the bytes without copying, so s must outlive the call. The cast is needed because
// DATA_BLOB has no const form; both calls only read their input.
DATA_BLOB blobOf(std::string_view s) {
  DATA_BLOB b;
  b.cbData = static_cast<DWORD>(s.size());
  b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(s.data()));
  return b;
}

}  // namespace

base::Result<std::string> protect(std::string_view plain) {
  DATA_BLOB in = blobOf(plain), out{};
  BOOL ok =
      CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  return take(ok, out, "CryptProtectData");
}

base::Result<std::string> unprotect(std::string_view sealed) {
  DATA_BLOB in = blobOf(sealed), out{};
  // Passes no extra entropy, just as protect() passes none; the two must agree or nothing sealed
  // could be opened.
  BOOL ok =
      CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
  return take(ok, out, "CryptUnprotectData");
}

std::filesystem::path protectionFolder() { return {}; }

}  // namespace orvelo::store
