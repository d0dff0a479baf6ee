// The texts each operating system's scheduler is given. They are built here, apart from
// the platform files that hand them over, so that every form is checked on every platform.
#include <array>

#include "base/path_text.hpp"
#include "base/text.hpp"
#include "schedule/schedule.hpp"

namespace orvelo::schedule {

namespace {

constexpr std::array<const char*, 7> kTaskDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};
constexpr std::array<const char*, 7> kSystemdDays = {"Mon", "Tue", "Wed", "Thu",
                                                     "Fri", "Sat", "Sun"};

// systemd's own quoting for ExecStart: a double-quoted word, with % and $ doubled so that
// neither a specifier nor a variable is expanded from the path.
std::string systemdWord(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '%' || c == '$') out += c;
    out += c;
  }
  return out + "\"";
}

// A word for the shell cron hands the line to. Cron turns an unescaped % into a line break
// and takes "\%" for a %, but a backslash right before that pair escapes nothing: it makes
// cron keep the pair and cut at the %. So a % after a backslash is written in a quoted
// word of its own ('a\''\%b' is a\%b to the shell), and no backslash ever meets cron's.
std::string cronWord(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else if (c == '%') {
      if (out.back() == '\\') out += "''";
      out += "\\%";
    } else {
      out += c;
    }
  }
  return out + "'";
}

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string taskXml(const plan::Programa& p, const std::filesystem::path& exe) {
  std::string days;
  for (int d : p.Days) days += std::string("<") + kTaskDays[d - 1] + " />";
  std::string triggers;
  for (const auto& t : p.Times) {
    // A start boundary in the past, in local time (no zone), only fixes the time of day.
    triggers +=
        "    <CalendarTrigger>\n"
        "      <StartBoundary>2026-01-01T" +
        t +
        ":00</StartBoundary>\n"
        "      <Enabled>true</Enabled>\n"
        "      <ScheduleByWeek>\n"
        "        <DaysOfWeek>" +
        days +
        "</DaysOfWeek>\n"
        "        <WeeksInterval>1</WeeksInterval>\n"
        "      </ScheduleByWeek>\n"
        "    </CalendarTrigger>\n";
  }
  // InteractiveToken: only while the user is logged on, so that the passwords' protection
  // can be opened; StartWhenAvailable makes up a start missed while the machine was off.
  // No time limit: the process also serves a page the user may open meanwhile, and so a
  // later start must not wait for it to end: it runs beside it, asks it for the run, and
  // exits.
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
         "<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
         "  <RegistrationInfo>\n"
         "    <Description>Orvelo: descarga los avisos nuevos del portal de la "
         "CNBV.</Description>\n"
         "  </RegistrationInfo>\n"
         "  <Triggers>\n" +
         triggers +
         "  </Triggers>\n"
         "  <Principals>\n"
         "    <Principal id=\"Author\">\n"
         "      <LogonType>InteractiveToken</LogonType>\n"
         "      <RunLevel>LeastPrivilege</RunLevel>\n"
         "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <StartWhenAvailable>true</StartWhenAvailable>\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
         "    <Enabled>true</Enabled>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" +
         base::escapeXml(base::pathText(exe)) +
         "</Command>\n"
         "      <Arguments>--programada</Arguments>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

std::vector<std::string> schtasksCreateArgs(const std::filesystem::path& xmlFile) {
  return {"/Create", "/TN", kTaskName, "/XML", base::pathText(xmlFile), "/F"};
}

std::vector<std::string> schtasksDeleteArgs() { return {"/Delete", "/TN", kTaskName, "/F"}; }

std::string systemdService(const std::filesystem::path& exe) {
  // The program is started as a unit of its own each time: the process may go on serving a
  // page for hours, and while this service were still active the timer's next start would
  // be dropped.
  return "[Unit]\n"
         "Description=Orvelo: descarga programada de avisos de la CNBV\n"
         "\n"
         "[Service]\n"
         "Type=oneshot\n"
         "ExecStart=systemd-run --user --collect --quiet " +
         systemdWord(base::pathText(exe)) + " --programada\n";
}

std::string systemdTimer(const plan::Programa& p) {
  std::string days;
  for (int d : p.Days) days += (days.empty() ? "" : ",") + std::string(kSystemdDays[d - 1]);
  std::string out =
      "[Unit]\n"
      "Description=Orvelo: descargas programadas\n"
      "\n"
      "[Timer]\n";
  for (const auto& t : p.Times) out += "OnCalendar=" + days + " *-*-* " + t + ":00\n";
  // A start missed while the machine was off or the user away runs at the next occasion.
  out +=
      "Persistent=true\n"
      "\n"
      "[Install]\n"
      "WantedBy=timers.target\n";
  return out;
}

std::string crontabWith(std::string_view current, const plan::Programa& p,
                        const std::filesystem::path& exe) {
  std::string out;
  size_t start = 0;
  while (start < current.size()) {
    size_t end = current.find('\n', start);
    if (end == std::string_view::npos) end = current.size();
    std::string_view line = current.substr(start, end - start);
    if (!endsWith(line, kCronTag)) {
      out += line;
      out += '\n';
    }
    start = end + 1;
  }
  if (!p.On) return out;
  std::string days;
  // cron counts Sunday as 0.
  for (int d : p.Days) days += (days.empty() ? "" : ",") + std::to_string(d % 7);
  for (const auto& t : p.Times) {
    // cron starts jobs without the session's bus address, which the desktop notification
    // needs; the user's bus sits at its standard place.
    out += std::to_string(std::stoi(t.substr(3, 2))) + " " +
           std::to_string(std::stoi(t.substr(0, 2))) + " * * " + days +
           " DBUS_SESSION_BUS_ADDRESS=\"${DBUS_SESSION_BUS_ADDRESS:-unix:path=/run/user/$(id "
           "-u)/bus}\" " +
           cronWord(base::pathText(exe)) + " --programada " + kCronTag + "\n";
  }
  return out;
}

base::Error registrationFailed(const std::string& what, const base::Result<CommandResult>& r) {
  std::string detail =
      r.err ? r.err.message() : "terminó con el código " + std::to_string(r.value.exitCode);
  std::string_view out = base::trimSpace(r.err ? std::string_view() : r.value.output);
  if (!out.empty()) detail += ": " + std::string(out.substr(0, out.find('\n')));
  return base::Error("no se pudo registrar la descarga programada (" + what + " " + detail + ")");
}

}  // namespace orvelo::schedule
