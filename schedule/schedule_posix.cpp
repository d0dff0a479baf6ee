// Linux: a systemd user timer where the user's service manager answers, else a line of the
// user's crontab.
#include <cstdlib>
#include <system_error>

#include "base/file.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "schedule/schedule.hpp"

namespace orvelo::schedule {

namespace {

using base::Error;
namespace fs = std::filesystem;

// Puts --user in front of the caller's arguments, so callers pass only the verb and its operands
// and each call goes to the user's own service manager, not the system one.
base::Result<CommandResult> systemctl(std::vector<std::string> args) {
  args.insert(args.begin(), "--user");
  return runCommand("systemctl", args);
}

// systemctl can be installed with no user manager behind it, so a failed launch and a non-zero
// exit both count as no answer.
bool userManagerAnswers() {
  auto r = systemctl({"show-environment"});
  return !r.err && r.value.exitCode == 0;
}

Error writeUnit(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (Error err = base::writeFileAtomic(file, text))
    return Error("no se pudo registrar la descarga programada: " + err.message());
  return {};
}

// The timer file alone tells whether anything is registered: without it, switching the plan off
// succeeds with no disable or reload.
Error withSystemd(const plan::Programa& p, const Host& host) {
  const std::string timer = host.unitName + ".timer";
  const fs::path timerFile = host.unitDir / timer;
  const fs::path serviceFile = host.unitDir / (host.unitName + ".service");
  if (!p.On) {
    std::error_code ec;
    if (!fs::exists(timerFile, ec)) return {};
    // A timer that is no longer loaded cannot be disabled; removing its files is enough.
    ignoreError(systemctl({"disable", "--now", timer}).err);
    // The files go after the disable, so systemd still has the unit's definition while it stops
    // the timer; the reload then makes it forget both units.
    fs::remove(timerFile, ec);
    fs::remove(serviceFile, ec);
    auto r = systemctl({"daemon-reload"});
    return r.err || r.value.exitCode != 0 ? registrationFailed("systemctl --user daemon-reload", r)
                                          : Error();
  }
  if (Error err = writeUnit(serviceFile, systemdService(host.exe))) return err;
  if (Error err = writeUnit(timerFile, systemdTimer(p))) return err;
  // Order matters: daemon-reload makes systemd read the files just written, enable links the timer
  // for later sessions, and restart applies a new schedule to a timer already running. The first
  // failing step ends the loop and is the one named in the error.
  for (std::vector<std::string> step :
       {std::vector<std::string>{"daemon-reload"}, std::vector<std::string>{"enable", timer},
        std::vector<std::string>{"restart", timer}}) {
    auto r = systemctl(step);
    if (r.err || r.value.exitCode != 0) return registrationFailed("systemctl --user " + step[0], r);
  }
  return {};
}

// With `quiet`, a failure to run, read or write the crontab counts as success, because the caller
// then only wants old lines removed and cron may not be installed at all.
Error withCron(const plan::Programa& p, const Host& host, bool quiet) {
  auto listed = runCommand("crontab", {"-l"});
  if (listed.err) {
    return quiet ? Error()
                 : Error(
                       "no se pudo registrar la descarga programada: este equipo no tiene "
                       "systemd de usuario ni crontab");
  }
  std::string current;
  if (listed.value.exitCode == 0) {
    current = listed.value.output;
  } else if (listed.value.output.find("no crontab for") == std::string::npos) {
    // Anything but "no crontab yet" may hide lines of the user's: never write over them.
    return quiet ? Error() : registrationFailed("crontab -l", listed);
  }
  const std::string next = crontabWith(current, p, host.exe);
  if (next == current || (current.empty() && next.empty())) return {};
  // `crontab -` replaces the whole table with its standard input, so `next` has to carry the
  // user's other lines too.
  auto written = runCommand("crontab", {"-"}, next);
  if (written.err || written.value.exitCode != 0)
    return quiet ? Error() : registrationFailed("crontab", written);
  return {};
}

}  // namespace

Host processHost(const fs::path& dataDir) {
  Host h;
  h.exe = base::executablePath();
  h.dataDir = dataDir;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, and ~/.config is used instead.
  const fs::path config = xdg && *xdg ? fs::path(xdg) : base::homeDir() / ".config";
  h.unitDir = config / "systemd" / "user";
  return h;
}

Error registerPlan(const plan::Programa& p, const Host& host) {
  // Unit files and crontabs are read line by line: a line break in the path would cut the entry
  // short and start another.
  if (host.exe.string().find_first_of("\n\r") != std::string::npos)
    return Error(
        "no se pudo registrar la descarga programada: la ruta del programa contiene un "
        "salto de línea");
  // The crontab is cleaned only after systemd has taken the plan, so a failure there leaves an old
  // cron line in place.
  if (userManagerAnswers()) {
    if (Error err = withSystemd(p, host)) return err;
    // Lines left from a time without the service manager would start a second run.
    plan::Programa off = p;
    off.On = false;
    return withCron(off, host, true);
  }
  return withCron(p, host, false);
}

}  // namespace orvelo::schedule
