// The job status: the one record through which the download job and the extraction run
// report to the page, and the idle clock the watchdog reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.hpp"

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

// statusMu guards `status`, `lastPoll`, `lastLoginFailure` and the accounts' sign-in
// failures, and nothing else. It is held only
// for short steps, never together with the store's mutex.
extern std::mutex statusMu;
extern Status status;
extern base::TimePoint lastPoll;
// The name of the account whose sign-in failed most recently in this process.
extern std::string lastLoginFailure;

// The record /api/run puts in place when a job starts.
Status freshStatus();

// Applies one short change to the status under statusMu.
void setStatus(const std::function<void(Status&)>& change);

// Puts `line` first in the log, dropping the oldest beyond kMaxLogLines. Call it inside
// setStatus.
void logLine(Status& s, std::string line);

// A copy of the status, taken under statusMu.
Status snapshot();

// The name of the account whose sign-in failed most recently in this process (its
// diagnostics folder holds the pages the portal answered); empty when none did.
std::string lastFailedLoginAccount();

// The last sign-in of an account in this process: its failure as the portal client worded
// it, or empty for a success (which forgets the failure). Takes statusMu.
void recordSignIn(const std::string& accountID, const std::string& failure);
// Every account whose last sign-in failed, by ID, with its failure. Takes statusMu.
std::map<std::string, std::string> signInFailures();

}  // namespace orvelo::job
