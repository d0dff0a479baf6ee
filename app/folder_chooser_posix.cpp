#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/folder_chooser.hpp"

extern char** environ;

namespace orvelo::app {

namespace fs = std::filesystem;

namespace {

// The first of the known dialog programs on PATH, looked up once.
const std::string& dialogProgram() {
  static const std::string found = [] {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (const char* name : {"zenity", "kdialog"}) {
      size_t from = 0;
      while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        fs::path candidate = fs::path(dirs.substr(from, to - from)) / name;
        if (to > from && access(candidate.c_str(), X_OK) == 0) return candidate.string();
        from = to + 1;
      }
    }
    return std::string();
  }();
  return found;
}

}  // namespace

bool folderChooserAvailable() { return !dialogProgram().empty(); }

namespace {

// Runs the dialog and reads what it prints.
base::Result<std::string> runDialog(std::vector<std::string> args, const std::string& failure) {
  const std::string prog = args.front();
  int out[2];
  if (pipe(out) != 0) return {"", base::Error(failure)};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return {"", base::Error(failure)};
  }
  std::string chosen;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
    chosen.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // Both programs end with 1 when the user cancels, and print the folder with a line feed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"", {}};
  while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
  return {chosen, {}};
}

bool zenity(const std::string& prog) { return fs::path(prog).filename() == "zenity"; }

}  // namespace

base::Result<std::string> chooseFolder(const std::string& start) {
  const std::string& prog = dialogProgram();
  if (prog.empty()) return {"", base::Error("no hay un selector de carpetas instalado")};
  const std::string title = "Elige la carpeta de destino";
  if (zenity(prog)) {
    return runDialog(
        {prog, "--file-selection", "--directory", "--title=" + title, "--filename=" + start + "/"},
        "no se pudo abrir el selector de carpetas");
  }
  return runDialog({prog, "--getexistingdirectory", start, "--title", title},
                   "no se pudo abrir el selector de carpetas");
}

base::Result<std::string> chooseCustomerFile(const std::string& start) {
  const std::string& prog = dialogProgram();
  if (prog.empty()) return {"", base::Error("no hay un selector de archivos instalado")};
  const std::string title = "Elige la cartera de clientes";
  const std::string patterns = "*.csv *.txt *.xlsx *.xlsm *.CSV *.TXT *.XLSX *.XLSM";
  if (zenity(prog)) {
    return runDialog({prog, "--file-selection", "--title=" + title, "--filename=" + start + "/",
                      "--file-filter=Cartera de clientes | " + patterns},
                     "no se pudo abrir el selector de archivos");
  }
  return runDialog({prog, "--getopenfilename", start, "Cartera de clientes (" + patterns + ")",
                    "--title", title},
                   "no se pudo abrir el selector de archivos");
}

}  // namespace orvelo::app
