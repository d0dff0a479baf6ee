// Scheduled runs: the officer's plan (plan/plan.hpp) registered with the operating
// system's scheduler, which starts the program with --programada even when it is not
// running, and what such a start does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "base/path_text.hpp"
#include "base/process.hpp"
#include "plan/plan.hpp"

namespace orvelo::schedule {

// ---- registration with the operating system ----

// Where the registration puts its files and what it starts.
struct Host {
  std::filesystem::path exe;      // the program's own path, started with --programada
  std::filesystem::path dataDir;  // the program's data folder (the task definition's copy)
  std::filesystem::path unitDir;  // systemd user units (~/.config/systemd/user)
  std::string unitName = "orvelo-programada";  // the systemd units' name, without suffix
};

// The Host of this process: its executable, the data folder, and the user unit folder
// from XDG_CONFIG_HOME or the home folder (read here, once, at start).
Host processHost(const std::filesystem::path& dataDir);

// Registers, changes or removes (when off) the scheduled start. A failure comes back as a
// Spanish text for the page; the caller records it in RegisterError.
base::Error registerPlan(const plan::Programa& p, const Host& host);

// The texts the registration hands to the scheduler, kept apart so that each platform's
// form can be checked anywhere.
// In the library's root: a folder of our own there may need rights the user lacks.
inline constexpr const char* kTaskName = "Orvelo - Descargas programadas";
inline constexpr const char* kCronTag = "# orvelo-programada";
// Task Scheduler XML (as text; written UTF-16 for schtasks).
std::string taskXml(const plan::Programa& p, const std::filesystem::path& exe);
std::vector<std::string> schtasksCreateArgs(const std::filesystem::path& xmlFile);
std::vector<std::string> schtasksDeleteArgs();
// systemd user service and timer.
std::string systemdService(const std::filesystem::path& exe);
std::string systemdTimer(const plan::Programa& p);
// The user's crontab with our lines replaced by the plan's (or only removed when off).
std::string crontabWith(std::string_view current, const plan::Programa& p,
                        const std::filesystem::path& exe);

// ---- running a program and reading its answer ----

using CommandResult = base::Exited;
// Runs `program` (on POSIX looked up on PATH when it has no folder; on Windows a full path)
// with `args` and `input` on its standard input, and waits for it.
inline base::Result<CommandResult> runCommand(const std::string& program,
                                              const std::vector<std::string>& args,
                                              std::string_view input = {}) {
  return base::runWaited({base::pathFromText(program), args}, input);
}

// ---- changing the plan ----

// Where the plan is kept (the settings), as a change of it needs it.
struct PlanKeeper {
  // The stored plan and the stored accounts' IDs, read together.
  std::function<std::pair<plan::Programa, std::vector<std::string>>()> read;
  // Applies a change to the stored plan and saves it.
  std::function<void(const std::function<void(plan::Programa&)>&)> change;
  // Turns a new e-mail password into its stored form (store::encryptPass).
  std::function<std::string(std::string_view)> protect;
};

// POST /api/programa as a whole: the request applied to the stored plan and checked, the
// result registered with the system's scheduler (its outcome recorded in the plan) and kept,
// with the record of a scheduled run that finished meanwhile. One change at a time, from the
// reading to the keeping, so that the scheduler ends up holding the plan the settings hold.
// The Spanish 400 text of a refusal, when nothing was changed.
base::Error changePlan(std::string_view body, const Host& host, const PlanKeeper& keeper);

// The Spanish text of a scheduler command that failed: "no se pudo registrar la descarga
// programada (<what> terminó con el código N: <first line of its answer>)".
base::Error registrationFailed(const std::string& what, const base::Result<CommandResult>& r);

// ---- the --programada start ----

// Who holds the local port when a scheduled start begins.
enum class Holder { None, SameVersion, OtherVersion };
enum class Start {
  AskToRun,  // ask the serving instance to start the run, then exit 0
  HandOver,  // the usual hand-over: ask it to quit, take the port, then serve and run
  Serve,     // serve without opening the browser and run; the idle watchdog ends it after
};
Start programadaStart(Holder holder);

// Asks the instance serving on 127.0.0.1:`port` to start the scheduled run (POST
// /api/programada with `headers`, the marker among them). A run already going (409) counts
// as success: the scheduled run is that one. Waits at most 2 s per step.
base::Error askToRun(int port, const std::vector<std::pair<std::string, std::string>>& headers);

}  // namespace orvelo::schedule
