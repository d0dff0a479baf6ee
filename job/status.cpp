#include "job/status.hpp"

#include <algorithm>

namespace orvelo::job {

std::mutex statusMu;
Status status;
base::TimePoint lastPoll;
std::string lastLoginFailure;

namespace {
std::map<std::string, std::string> failedSignIns;  // guarded by statusMu
}  // namespace

int64_t runProgress(const Status& s) {
  if (s.Accounts <= 0) return s.Total > 0 ? s.Done * 1000 / s.Total : 0;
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

void setStatus(const std::function<void(Status&)>& change) {
  std::lock_guard lock(statusMu);
  change(status);
}

void logLine(Status& s, std::string line) {
  s.Log.insert(s.Log.begin(), std::move(line));
  if (s.Log.size() > kMaxLogLines) s.Log.resize(kMaxLogLines);
}

Status snapshot() {
  std::lock_guard lock(statusMu);
  return status;
}

std::string lastFailedLoginAccount() {
  std::lock_guard lock(statusMu);
  return lastLoginFailure;
}

void recordSignIn(const std::string& accountID, const std::string& failure) {
  std::lock_guard lock(statusMu);
  if (failure.empty()) {
    failedSignIns.erase(accountID);
  } else {
    failedSignIns[accountID] = failure;
  }
}

std::map<std::string, std::string> signInFailures() {
  std::lock_guard lock(statusMu);
  return failedSignIns;
}

}  // namespace orvelo::job
