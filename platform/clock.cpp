/*
 * Gives the millisecond clock: NowMs reads a per-thread replacement clock when one is set,
 * otherwise the steady clock. Delay always reads the steady clock, sleeping 1 ms slices while 2 ms
 * or more remain, then the remainder.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace qv {

namespace {
thread_local double (*threadClock)() = nullptr;

double SteadyMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

double NowMs() { return threadClock ? threadClock() : SteadyMs(); }

void SetThreadClock(double (*now)()) { threadClock = now; }

void Delay(int ms) {
  const double until = SteadyMs() + ms;
  for (;;) {
    const double left = until - SteadyMs();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(left >= 2 ? 1000 : left * 1000)));
  }
}

}  // namespace qv
