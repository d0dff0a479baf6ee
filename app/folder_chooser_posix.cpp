/*
 * Finds a dialog program once, starts it with the arguments its kind expects and returns the path
 * it prints. Both choosers follow the same path: dialogProgram() gives the program, zenity() picks
 * the argument style, and runDialog() waits for the user and cleans the output. The calling thread
 * is blocked while the dialog is open.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "app/folder_chooser.hpp"
#include "base/path_text.hpp"
#include "base/process.hpp"

namespace orvelo::app {

namespace fs = std::filesystem;

namespace {

// The first of the known dialog programs on PATH, looked up once.
const std::string& dialogProgram() {
  // The static keeps the result for the life of the process, an empty one too: a dialog installed
  // later is found only after a restart. All of PATH is searched for zenity before kdialog is
  // tried.
  static const std::string found = [] {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (const char* name : {"zenity", "kdialog"}) {
      size_t from = 0;
      while (from <= dirs.size()) {
        size_t to = dirs.find(':', from);
        if (to == std::string::npos) to = dirs.size();
        fs::path candidate = fs::path(dirs.substr(from, to - from)) / name;
        // An empty PATH entry has `to` equal to `from` and is skipped. With "/usr/bin:/bin" the
        // entries span 0 to 8 and 9 to 13; `from` then becomes 14, past the size, and the loop
        // ends.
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

// Runs the dialog and reads what it prints. What the toolkit says on standard error is no
// part of the answer.
base::Result<std::string> runDialog(std::vector<std::string> args, const std::string& failure) {
  base::Launch dialog{base::pathFromText(args.front()), {args.begin() + 1, args.end()}};
  dialog.errorsToo = false;
  auto [ran, err] = base::runWaited(dialog);
  // The caller's text for the user replaces the underlying error.
  if (err) return {"", base::Error(failure)};
  // Both programs end with 1 when the user cancels, and print the folder with a line feed.
  if (ran.exitCode != 0) return {"", {}};
  // The line end the program prints after the path is stripped, or it would become part of the
  // file name.
  std::string chosen = std::move(ran.output);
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
    // The trailing slash makes zenity open inside `start` rather than preselect it in its parent.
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
  // Both letter cases are listed so that CARTERA.CSV is offered too where patterns match by case.
  // The two programs wrap the list differently: after a bar for zenity, in parentheses for
  // kdialog.
  const std::string patterns = "*.csv *.txt *.xlsx *.xlsm *.ods *.CSV *.TXT *.XLSX *.XLSM *.ODS";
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
