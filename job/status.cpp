/*
 * Holds the process-wide job status and hands out changes and copies under one mutex.
 */
#include "job/status.hpp"

namespace orvelo::job {

std::mutex statusMu;
Status status;
base::TimePoint lastPoll;
std::string lastLoginFailure;

Status freshStatus() {
  Status s;
  s.Running = true;
  s.Phase = "Preparando…";
  return s;
}

// `change` runs with statusMu held, so it must not call setStatus or snapshot, which would lock it
// again.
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

}  // namespace orvelo::job
