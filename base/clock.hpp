// The one clock and sleep of the program. Every wait goes through it so that tests can
// replace it and see the exact pauses without spending them.
#pragma once

#include <chrono>

namespace orvelo::base {

using TimePoint = std::chrono::system_clock::time_point;
using std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep(milliseconds d) = 0;
};

// The process clock: the real one unless a test installed another.
Clock& clock();
// Installs `c` (not owned) as the process clock; nullptr restores the real clock.
void setClock(Clock* c);

inline TimePoint now() { return clock().now(); }
inline void sleepFor(milliseconds d) { clock().sleep(d); }

struct LocalTime {
  int year, month, day, hour, minute, second;
};
// Calendar fields in the machine's time zone.
LocalTime localTime(TimePoint t);

}  // namespace orvelo::base
