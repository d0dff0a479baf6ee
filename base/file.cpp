#include "base/file.hpp"

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "base/file_platform.hpp"

namespace orvelo::base {

namespace {
std::mutex hookMu;
std::function<bool(const std::filesystem::path&)> beforeRename;  // guarded by hookMu
}  // namespace

void setBeforeRenameHook(std::function<bool(const std::filesystem::path&)> hook) {
  std::lock_guard lock(hookMu);
  beforeRename = std::move(hook);
}

Error writeFileAtomic(const std::filesystem::path& path, std::string_view data,
                      std::filesystem::perms perms) {
  auto [temp, err] = writeTempBeside(path, data, perms);
  if (err) return err;
  {
    std::lock_guard lock(hookMu);
    if (beforeRename && !beforeRename(temp)) return Error("reemplazo interrumpido");
  }
  if (Error e = replaceFile(temp, path)) {
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    return e;
  }
  return {};
}

Result<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {{}, Error("no se pudo abrir " + path.string())};
  // One allocation of the file's size: archives are read whole, and a buffer grown by
  // doubling would need up to twice their size at its peak.
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  std::string data;
  if (!ec) {
    data.resize(static_cast<size_t>(size));
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) return {{}, Error("no se pudo leer " + path.string())};
    in.clear();
  }
  // Whatever the size did not announce (a file still growing, or one without a size).
  data.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return {{}, Error("no se pudo leer " + path.string())};
  return {std::move(data), {}};
}

}  // namespace orvelo::base
