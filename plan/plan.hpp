// The officer's plan of scheduled runs (times, days, accounts, and how to be told what
// arrived): its place in config.json, the page's requests that change it, and the planning
// of its next run. The settings store keeps it, the scheduler registers it, and the
// notifications read its e-mail settings.
#pragma once

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace orvelo::plan {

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

// ---- config.json ----

// The "programa" member as read from config.json: names matched ignoring case, members of
// the wrong type or unknown skipped, values outside their range dropped. Anything but an
// object gives the defaults (an older file without the member loads unchanged).
Programa programaFromJson(const nlohmann::json& member);
// Writes the member's value (the caller writes the key) in the file's form.
void writePrograma(base::JsonWriter& w, const Programa& p);
// True for a plan nobody has touched: the file then leaves the member out, so that it stays
// byte for byte as it was for a user who never schedules.
bool isDefault(const Programa& p);

// ---- POST /api/programa ----

// Applies a request body (members as in /api/state's "programa", names ignoring case; the
// e-mail password in "mail"."pass", empty keeping the stored one) to `current`. On a refusal
// the Spanish 400 text comes back and `current` is untouched. `protect` turns a new password
// into its stored form (store::encryptPass). The recorded members are kept.
base::Error applyRequest(Programa& current, std::string_view body,
                         const std::function<std::string(std::string_view)>& protect);

// The refusal text for a plan, or success. Checked whatever On says, except the empty day
// and time lists, which matter only for a plan that is on.
base::Error validate(const Programa& p);

// The refusal for a plan that names an account `stored` does not hold, unless `before`
// named it already (an account deleted since: the page shows it as missing, and the rest
// of the plan can still be changed).
base::Error checkAccounts(const Programa& next, const Programa& before,
                          const std::vector<std::string>& stored);

// ---- planning ----

// True when both plans start at the same moments (what the system scheduler holds): a
// registration outcome is recorded only while the saved plan is still the one registered.
bool samePlan(const Programa& a, const Programa& b);

// The first planned start strictly after `now` (local calendar fields), or nothing when the
// plan is off or empty.
std::optional<base::LocalTime> nextRun(const Programa& p, const base::LocalTime& now);
// "YYYY-MM-DD HH:MM".
std::string formatLocal(const base::LocalTime& t);

// The accounts a scheduled run takes: the included ones that still exist, in stored order,
// or every stored one when the plan names none.
std::vector<std::string> runAccounts(const Programa& p, const std::vector<std::string>& stored);

// /api/state's "programa" object: the settings without the password ("mail"."passSet"
// says whether one is stored), "registered", "registerError", "next" ("YYYY-MM-DD HH:MM" or
// empty), "lastRun", "lastResult", "missingAccounts" (the plan's accounts `stored` no
// longer holds, or null) and "accountsProblem" (the Spanish sentence about them, or empty).
void writeState(base::JsonWriter& w, const Programa& p, const base::LocalTime& now,
                const std::vector<std::string>& stored);

}  // namespace orvelo::plan
