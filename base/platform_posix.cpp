#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/platform.hpp"
#include "base/process.hpp"
#include "base/system_text.hpp"

namespace orvelo::base {

namespace {
std::string env(const char* name) {
  const char* v = std::getenv(name);
  // getenv gives null for an unset name; callers thus treat unset and empty alike.
  return v ? v : "";
}
}  // namespace

LocalTime localTime(TimePoint t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  // tm counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::filesystem::path userConfigDir() {
  if (auto a = env("APPDATA"); !a.empty()) return a;
  if (auto x = env("XDG_CONFIG_HOME"); !x.empty()) return x;
  auto home = homeDir();
  return home.empty() ? std::filesystem::path() : home / ".config";
}

std::filesystem::path homeDir() {
  if (auto h = env("HOME"); !h.empty()) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

Result<std::filesystem::path> findExecutable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {{}, Error(systemErrorText(ec))};
  return {p, {}};
}

namespace {
Error handOff(const std::string& target) {
  // xdg-open is looked up on PATH as a user would expect.
  std::string found;
  std::string path = env("PATH");
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::filesystem::path cand =
        std::filesystem::path(path.substr(start, end - start)) / "xdg-open";
    if (access(cand.c_str(), X_OK) == 0) {
      found = cand.string();
      break;
    }
    start = end + 1;
  }
  if (found.empty()) return Error("este equipo no tiene xdg-open");
  return startDetached(found, {target}, {});
}
}  // namespace

void openURL(const std::string& url) { ignoreError(handOff(url)); }
Error openFolder(const std::filesystem::path& folder) { return handOff(folder.string()); }

}  // namespace orvelo::base
