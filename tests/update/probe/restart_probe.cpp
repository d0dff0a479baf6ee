// Stands in for a newly installed Orvelo: started after an update, it cleans up the copy it
// replaced and reports what it saw in "arranque.txt" beside itself.
#include <filesystem>
#include <fstream>
#include <string>

#include "base/platform.hpp"
#include "update/update.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::string args;
  bool updated = false;
  for (int i = 1; i < argc; ++i) {
    args += (i > 1 ? " " : "") + std::string(argv[i]);
    if (std::string(argv[i]) == "--actualizado") updated = true;
  }
  if (updated) orvelo::update::cleanupOldVersion();
  fs::path folder = orvelo::base::executablePath().parent_path();
  std::string report =
      "argumentos: " + args + "\ncarpeta: " + fs::current_path().string() +
      "\nanterior: " + (fs::exists(folder / "Orvelo.anterior.exe") ? "presente" : "borrado") + "\n";
  // Written whole under another name first, so the test never reads half of it.
  fs::path temp = folder / "arranque.tmp";
  {
    std::ofstream out(temp, std::ios::binary);
    out << report;
  }
  fs::rename(temp, folder / "arranque.txt");
  return 0;
}
