/*
 * Holds the process-wide run record, with the idle clock and sign-in failures, behind one mutex.
 * Writers change it in place through setStatus, while readers receive copies they can use after
 * the lock is released. A run begins with claimRun, which replaces the whole record.
 */
#include "job/status.hpp"

#include <algorithm>

namespace orvelo::job {

base::Mutex statusMu;
Status status;
base::TimePoint lastPoll;
std::string lastLoginFailure;

namespace {
std::map<std::string, std::string> failedSignIns GUARDED_BY(statusMu);
}  // namespace

int64_t runProgress(const Status& s) {
  if (s.Accounts <= 0) return s.Total > 0 ? s.Done * 1000 / s.Total : 0;
  // Only the current account's growth counts. With 1 of 4 accounts done, Done 30 from 20 and Total
  // 60 from 40, current is 500 and the result (1000 + 500) / 4 = 375.
  const int64_t total = s.Total - s.TotalBefore, done = s.Done - s.DoneBefore;
  const int64_t current = total > 0 ? std::min<int64_t>(done * 1000 / total, 1000) : 0;
  return std::min<int64_t>((s.AccountsDone * 1000 + current) / s.Accounts, 1000);
}

Status freshStatus() {
  Status s;
  s.Running = true;
  s.Phase = "Preparando…";
  return s;
}

// `change` runs with statusMu held, so it must not call the functions here that lock it.
void setStatus(const std::function<void(Status&)>& change) {
  base::MutexLock lock(statusMu);
  change(status);
}

void logLine(Status& s, std::string line) {
  s.Log.insert(s.Log.begin(), std::move(line));
  if (s.Log.size() > kMaxLogLines) s.Log.resize(kMaxLogLines);
}

bool claimRun() {
  base::MutexLock lock(statusMu);
  // A refused claim leaves the running job's record untouched.
  if (status.Running) return false;
  status = freshStatus();
  return true;
}

Status pollStatus() {
  base::MutexLock lock(statusMu);
  lastPoll = base::now();
  return status;
}

void resetIdleClock() {
  base::MutexLock lock(statusMu);
  lastPoll = base::now();
}

Activity activity() {
  base::MutexLock lock(statusMu);
  return {status.Running, lastPoll};
}

void setLastFailedLoginAccount(const std::string& name) {
  base::MutexLock lock(statusMu);
  lastLoginFailure = name;
}

// Unlike pollStatus, this leaves the idle clock alone.
Status snapshot() {
  base::MutexLock lock(statusMu);
  return status;
}

std::string lastFailedLoginAccount() {
  base::MutexLock lock(statusMu);
  return lastLoginFailure;
}

void recordSignIn(const std::string& accountID, const std::string& failure) {
  base::MutexLock lock(statusMu);
  if (failure.empty()) {
    failedSignIns.erase(accountID);
  } else {
    failedSignIns[accountID] = failure;
  }
}

std::map<std::string, std::string> signInFailures() {
  base::MutexLock lock(statusMu);
  return failedSignIns;
}

}  // namespace orvelo::job
