/*
 * Keeps one atomic pointer to the active clock, starting at the real system clock, so a
 * replacement takes effect from the next call.
 */
#include "base/clock.hpp"

#include <atomic>
#include <thread>

namespace orvelo::base {

namespace {
class RealClock : public Clock {
 public:
  TimePoint now() override { return std::chrono::system_clock::now(); }
  void sleep(milliseconds d) override { std::this_thread::sleep_for(d); }
};

RealClock realClock;
std::atomic<Clock*> current{&realClock};
}  // namespace

Clock& clock() { return *current.load(); }
void setClock(Clock* c) { current.store(c ? c : &realClock); }

}  // namespace orvelo::base
