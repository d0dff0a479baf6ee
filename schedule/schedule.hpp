// Scheduled runs: the officer's plan (times, days, accounts, and how to be told what
// arrived), its place in config.json, the next planned run, and its registration with the
// operating system's scheduler, which starts the program with --programada even when it is
// not running.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "schedule/programa.hpp"
#include "schedule/system.hpp"

namespace orvelo::schedule {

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

// Where the plan is kept (the settings), as a change of it needs it.
struct PlanKeeper {
  // The stored plan and the stored accounts' IDs, read together.
  std::function<std::pair<Programa, std::vector<std::string>>()> read;
  // Applies a change to the stored plan and saves it.
  std::function<void(const std::function<void(Programa&)>&)> change;
  // Turns a new e-mail password into its stored form (store::encryptPass).
  std::function<std::string(std::string_view)> protect;
};

// POST /api/programa as a whole: the request applied to the stored plan and checked, the
// result registered with the system's scheduler (its outcome recorded in the plan) and kept,
// with the record of a scheduled run that finished meanwhile. One change at a time, from the
// reading to the keeping, so that the scheduler ends up holding the plan the settings hold.
// The Spanish 400 text of a refusal, when nothing was changed.
base::Error changePlan(std::string_view body, const Host& host, const PlanKeeper& keeper);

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
