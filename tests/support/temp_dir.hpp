// A fresh folder per test that also stands in for the user's folders, so no test ever
// touches the real settings or downloads.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvelo::testing {

// Sets an environment variable for the lifetime of the guard, restoring it afterwards.
class EnvGuard {
 public:
  EnvGuard(const std::string& name, const std::optional<std::string>& value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points the system's temporary folder at `folder` for the guard's lifetime, on every
// platform (TMPDIR on POSIX, TMP and TEMP on Windows).
class SystemTemp {
 public:
  explicit SystemTemp(const std::filesystem::path& folder);

 private:
  EnvGuard tmpdir_, tmp_, temp_;
};

class TempDir {
 public:
  // Creates the folder and points APPDATA, HOME and XDG_CONFIG_HOME inside it.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path appData() const { return path_ / "appdata"; }
  std::filesystem::path home() const { return path_ / "home"; }

 private:
  std::filesystem::path path_;
  std::optional<EnvGuard> appdata_, home_, xdg_;
};

// Test data under tests/data: everything a test reads travels with the repository.
std::filesystem::path dataPath(const std::string& relative);

// Whole file as bytes, and writing one.
std::string slurp(const std::filesystem::path& p);
void spit(const std::filesystem::path& p, const std::string& data);

}  // namespace orvelo::testing
