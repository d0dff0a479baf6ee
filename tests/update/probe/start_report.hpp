// What a program started by an update saw, for the test to read: with "--actualizado" it
// first cleans up as the program does, then writes "arranque.txt" beside itself (its
// arguments, its working folder, whether "Orvelo.anterior.exe" is still there).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "base/path_text.hpp"
#include "base/platform.hpp"
#include "update/update.hpp"

namespace orvelo::testing {

inline void reportStart(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string args;
  bool updated = false;
  for (int i = 1; i < argc; ++i) {
    args += (i > 1 ? " " : "") + std::string(argv[i]);
    if (std::string(argv[i]) == "--actualizado") updated = true;
  }
  if (updated) update::cleanupOldVersion();
  const fs::path folder = base::executablePath().parent_path();
  const std::string report =
      "argumentos: " + args + "\ncarpeta: " + base::pathText(fs::current_path()) +
      "\nanterior: " + (fs::exists(folder / "Orvelo.anterior.exe") ? "presente" : "borrado") + "\n";
  // Written whole under another name first, so the test never reads half of it.
  const fs::path temp = folder / "arranque.tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << report;
  }
  fs::rename(temp, folder / "arranque.txt");
}

}  // namespace orvelo::testing
