// A clock for tests: sleeping advances its time at once and records the wait.
#pragma once

#include <chrono>
#include <mutex>
#include <vector>

#include "base/clock.hpp"

namespace orvelo::testing {

class FakeClock : public base::Clock {
 public:
  explicit FakeClock(base::TimePoint start = base::TimePoint(std::chrono::hours(24 * 365 * 56)));
  ~FakeClock() override;  // restores the real clock

  base::TimePoint now() override;
  void sleep(base::milliseconds d) override;
  void advance(base::milliseconds d);
  // Every wait so far, in order.
  std::vector<base::milliseconds> sleeps();

 private:
  std::mutex mu_;
  base::TimePoint now_;
  std::vector<base::milliseconds> sleeps_;
};

}  // namespace orvelo::testing
