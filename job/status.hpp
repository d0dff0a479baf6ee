// The job status: the one record through which the download job and the extraction run
// report to the page, and the idle clock the watchdog reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "base/thread_safety.hpp"

namespace orvelo::job {

struct Status {
  bool Running = false;
  std::string Phase;
  int64_t Done = 0;
  int64_t Total = 0;
  std::vector<std::string> Log;  // newest first, at most kMaxLogLines
  std::string Result;
  std::string Error;
  std::string Down;
  // Where the run is among its accounts, so that the page's bar covers the whole run and
  // not each account anew: the accounts requested, those finished, and Done and Total when
  // the current one began.
  int64_t Accounts = 0;
  int64_t AccountsDone = 0;
  int64_t DoneBefore = 0;
  int64_t TotalBefore = 0;
};

// The share of the whole run done, in thousandths: finished accounts plus the part of the
// current one that its documents and reads tell.
int64_t runProgress(const Status& s);

inline constexpr size_t kMaxLogLines = 200;

// statusMu guards `status`, `lastPoll`, `lastLoginFailure`, the accounts' sign-in failures
// and the end-of-run hooks, and nothing else. It is held only for short steps, never
// together with the store's lock.
extern base::Mutex statusMu;
extern Status status GUARDED_BY(statusMu);
extern base::TimePoint lastPoll GUARDED_BY(statusMu);
// The name of the account whose sign-in failed most recently in this process.
extern std::string lastLoginFailure GUARDED_BY(statusMu);

// The record /api/run puts in place when a job starts.
Status freshStatus();

// Applies one short change to the status under statusMu.
void setStatus(const std::function<void(Status&)>& change) EXCLUDES(statusMu);

// Puts a fresh status in place unless a job runs, in one step, so that two requests at once
// start one job; false when one runs.
bool claimRun() EXCLUDES(statusMu);

// What /api/status does in one step: the idle clock set to now and a copy of the status.
Status pollStatus() EXCLUDES(statusMu);
// Sets the idle clock to now: the process has just started serving.
void resetIdleClock() EXCLUDES(statusMu);
// Whether a job runs, and the last poll, for the idle watchdog.
struct Activity {
  bool running = false;
  base::TimePoint lastPoll;
};
Activity activity() EXCLUDES(statusMu);

// Puts `line` first in the log, dropping the oldest beyond kMaxLogLines. Call it inside
// setStatus.
void logLine(Status& s, std::string line);

// A copy of the status, taken under statusMu.
Status snapshot() EXCLUDES(statusMu);

// The name of the account whose sign-in failed most recently in this process (its
// diagnostics folder holds the pages the portal answered); empty when none did.
std::string lastFailedLoginAccount() EXCLUDES(statusMu);
void setLastFailedLoginAccount(const std::string& name) EXCLUDES(statusMu);

// The last sign-in of an account in this process: its failure as the portal client worded
// it, or empty for a success (which forgets the failure). Takes statusMu.
void recordSignIn(const std::string& accountID, const std::string& failure);
// Every account whose last sign-in failed, by ID, with its failure. Takes statusMu.
std::map<std::string, std::string> signInFailures();

}  // namespace orvelo::job
