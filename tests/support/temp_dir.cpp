/*
 * Gives a test its own folder and environment by changing process-wide variables and undoing that
 * on destruction, and reads and writes whole files. TempDir creates its folders before pointing
 * variables at them, and restores the variables before deleting the folders. Guards on the same
 * variable must end in the reverse order of their creation, since each puts back the value it
 * found.
 */
#include "tests/support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "base/path_text.hpp"

namespace orvelo::testing {

EnvGuard::EnvGuard(const std::string& name, const std::optional<std::string>& value) : name_(name) {
  // old_ stays empty when the variable was unset, which differs from being set to an empty text;
  // the destructor then removes it.
  if (const char* v = std::getenv(name.c_str())) old_ = v;
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

EnvGuard::~EnvGuard() {
  if (old_) {
    setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

SystemTemp::SystemTemp(const std::filesystem::path& folder)
    : tmpdir_("TMPDIR", base::pathText(folder)),
      tmp_("TMP", base::pathText(folder)),
      temp_("TEMP", base::pathText(folder)) {}

TempDir::TempDir() {
  std::string name = "orvelo-test-";
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name += std::string(info->test_suite_name()) + "." + info->name() + "-";
  }
  std::random_device rd;
  name += std::to_string(getpid()) + "-" + std::to_string(rd());
  for (char& c : name) {
    // Parameterised tests have '/' in their names, which would split this one name into nested
    // folders.
    if (c == '/') c = '_';
  }
  path_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(appData());
  appdata_.emplace("APPDATA", appData().string());
  home_.emplace("HOME", home().string());
  xdg_.emplace("XDG_CONFIG_HOME", (path_ / "xdg").string());
}

TempDir::~TempDir() {
  xdg_.reset();
  home_.reset();
  appdata_.reset();
  std::error_code ec;
  // A test may have removed its own rights to the folder, which would stop the deletion; `ec`
  // keeps a failure from throwing out of the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path dataPath(const std::string& relative) {
  return std::filesystem::path(ORVELO_SOURCE_DIR) / "tests" / "data" / relative;
}

std::string slurp(const std::filesystem::path& p) {
  // Opening at the end makes tellg give the file's size.
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return "";
  std::string data(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  data.resize(static_cast<size_t>(in.gcount()));
  return data;
}

void spit(const std::filesystem::path& p, const std::string& data) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace orvelo::testing
