#include "base/thread_safety.hpp"
#include "schedule/schedule.hpp"

namespace orvelo::schedule {

namespace {

// Held across the registration, which starts the scheduler's own programs: a second change
// that registered in between would leave the scheduler with one plan and the settings with
// the other. It guards no memory of the program, only that order.
base::Mutex changeMu;

}  // namespace

base::Error changePlan(std::string_view body, const Host& host, const PlanKeeper& keeper) {
  base::MutexLock changing(changeMu);
  auto [before, stored] = keeper.read();
  plan::Programa next = before;
  if (base::Error refused = plan::applyRequest(next, body, keeper.protect)) return refused;
  if (base::Error refused = plan::checkAccounts(next, before, stored)) return refused;
  base::Error reg = registerPlan(next, host);
  next.Registered = reg.ok() && next.On;
  next.RegisterError = reg.ok() ? "" : reg.message();
  keeper.change([&](plan::Programa& p) {
    // A scheduled run may have finished meanwhile: its record stays.
    next.LastRun = p.LastRun;
    next.LastResult = p.LastResult;
    p = std::move(next);
  });
  return {};
}

}  // namespace orvelo::schedule
