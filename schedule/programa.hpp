// The scheduled-run settings as the program holds them (schedule/schedule.hpp is the
// front header; this part stands alone so that the platform files need nothing else).
#pragma once

#include <string>
#include <vector>

namespace orvelo::schedule {

// The e-mail report's settings.
struct Correo {
  bool On = false;
  std::string Server;
  int Port = 587;
  std::string Security = "starttls";  // "starttls" (upgrade a plain connection) or "tls"
  std::string User;
  std::string PassEnc;  // protected exactly like the portal passwords; never sent to the page
  std::string From;
  std::vector<std::string> To;
  bool Attach = false;  // the run extract and the matches file travel with the message
};

struct Programa {
  bool On = false;
  std::vector<std::string> Times;     // "HH:MM", ascending, no repeats
  std::vector<int> Days;              // 1 = lunes … 7 = domingo, ascending, no repeats
  std::vector<std::string> Accounts;  // account IDs; empty = every account
  bool Extract = false;               // scheduled runs also read the letters
  bool NotifyManual = false;          // runs started from the page notify too
  Correo Mail;
  // What the program recorded, not chosen by the user.
  bool Registered = false;    // the operating system holds the plan as saved
  std::string RegisterError;  // why it does not, in Spanish; empty when registered or off
  std::string LastRun;        // local "YYYY-MM-DD HH:MM" of the last scheduled run's start
  std::string LastResult;     // that run's result sentence (and problems)
};

}  // namespace orvelo::schedule
