#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace qv {

double NowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void Delay(int ms) {
  const double until = NowMs() + ms;
  for (;;) {
    const double left = until - NowMs();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(left >= 2 ? 1000 : left * 1000)));
  }
}

}  // namespace qv
