#include <gtest/gtest.h>

#include "base/path_text.hpp"
#include "schedule/schedule.hpp"
#include "tests/schedule/plans.hpp"

namespace orvelo::schedule {
namespace {

using test::has;
using test::workdays;

TEST(TaskScheduler, DefinitionRunsWhileLoggedOnAndCatchesUpMissedStarts) {
  plan::Programa p = workdays();
  p.Days = {6, 7};
  // Accents, ñ, spaces, % and an apostrophe as a Windows path may hold them, and what XML
  // must escape.
  const std::string exe = "C:\\Users\\José Ñúñez\\R&D <100%> l'Orvelo\\Orvelo.exe";
  const std::string xml = taskXml(p, base::pathFromText(exe));
  for (const char* part : {
           "<StartBoundary>2026-01-01T09:00:00</StartBoundary>",
           "<StartBoundary>2026-01-01T15:30:00</StartBoundary>",
           "<DaysOfWeek><Saturday /><Sunday /></DaysOfWeek>",
           "<LogonType>InteractiveToken</LogonType>",
           "<StartWhenAvailable>true</StartWhenAvailable>",
           // A start while the last one still serves a page runs beside it.
           "<MultipleInstancesPolicy>Parallel</MultipleInstancesPolicy>",
           "<Command>C:\\Users\\José Ñúñez\\R&amp;D &lt;100%&gt; l&apos;Orvelo\\Orvelo.exe"
           "</Command>",
           "<Arguments>--programada</Arguments>",
       }) {
    EXPECT_TRUE(has(xml, part)) << part << "\n" << xml;
  }
  size_t triggers = 0;
  for (size_t at = xml.find("<CalendarTrigger>"); at != std::string::npos;
       at = xml.find("<CalendarTrigger>", at + 1))
    ++triggers;
  EXPECT_EQ(triggers, 2u);
  // The path is made from UTF-8 text as the program makes every path (a narrow literal would
  // be read through the ANSI code page on Windows).
  const std::string xmlFile = "C:\\Users\\José Ñúñez\\AppData\\Roaming\\Tandril\\programa.xml";
  EXPECT_EQ(schtasksCreateArgs(base::pathFromText(xmlFile)),
            (std::vector<std::string>{"/Create", "/TN", "Orvelo - Descargas programadas", "/XML",
                                      xmlFile, "/F"}));
  EXPECT_EQ(schtasksDeleteArgs(),
            (std::vector<std::string>{"/Delete", "/TN", "Orvelo - Descargas programadas", "/F"}));
}

TEST(SystemdTimer, OneCalendarLinePerTimeAndAQuotedCommand) {
  EXPECT_EQ(systemdTimer(workdays()),
            "[Unit]\nDescription=Orvelo: descargas programadas\n\n[Timer]\n"
            "OnCalendar=Mon,Tue,Wed,Thu,Fri *-*-* 09:00:00\n"
            "OnCalendar=Mon,Tue,Wed,Thu,Fri *-*-* 15:30:00\n"
            "Persistent=true\n\n[Install]\nWantedBy=timers.target\n");
  // Specifiers, variables and quotes in the path stay literal.
  EXPECT_TRUE(has(systemdService("/home/ana/100% \"$HOME\"/orvelo"),
                  "ExecStart=systemd-run --user --collect --quiet \"/home/ana/100%% "
                  "\\\"$$HOME\\\"/orvelo\" --programada\n"));
}

TEST(Crontab, ReplacesOnlyItsOwnLines) {
  const std::string user = "MAILTO=ana\n30 2 * * * /usr/bin/respaldo\n";
  plan::Programa p = workdays();
  p.Days = {1, 7};
  const std::string line =
      " DBUS_SESSION_BUS_ADDRESS=\"${DBUS_SESSION_BUS_ADDRESS:-unix:path=/run/"
      "user/$(id -u)/bus}\" '/opt/o'\\''s 50\\%/orvelo' --programada "
      "# orvelo-programada\n";
  const std::string once = crontabWith(user, p, "/opt/o's 50%/orvelo");
  EXPECT_EQ(once, user + "0 9 * * 1,0" + line + "30 15 * * 1,0" + line);
  // Registering again replaces, never adds; turning off leaves the user's lines as they were.
  EXPECT_EQ(crontabWith(once, p, "/opt/o's 50%/orvelo"), once);
  plan::Programa off = p;
  off.On = false;
  EXPECT_EQ(crontabWith(once, off, "/x"), user);
  EXPECT_EQ(crontabWith("", off, "/x"), "");
  EXPECT_EQ(crontabWith("sin salto final", off, "/x"), "sin salto final\n");
}

}  // namespace
}  // namespace orvelo::schedule
