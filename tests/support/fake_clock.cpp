/*
 * Keeps a settable time behind a mutex and registers itself through base::setClock for as long as
 * the object lives. Both sleep and advance move the time on, but sleep alone records the wait and
 * pauses the thread briefly.
 */
#include "tests/support/fake_clock.hpp"

#include <thread>

namespace orvelo::testing {

FakeClock::FakeClock(base::TimePoint start) : now_(start) { base::setClock(this); }
FakeClock::~FakeClock() { base::setClock(nullptr); }

base::TimePoint FakeClock::now() {
  std::lock_guard lock(mu_);
  return now_;
}

void FakeClock::sleep(base::milliseconds d) {
  {
    std::lock_guard lock(mu_);
    sleeps_.push_back(d);
    now_ += d;
  }
  // Background loops under a fake clock must not spin the machine.
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void FakeClock::advance(base::milliseconds d) {
  std::lock_guard lock(mu_);
  now_ += d;
}

std::vector<base::milliseconds> FakeClock::sleeps() {
  std::lock_guard lock(mu_);
  return sleeps_;
}

}  // namespace orvelo::testing
