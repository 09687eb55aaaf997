#pragma once
// How long a wait goes on after a given moment, counted in the wait's own
// steps instead of the machine's time. Installed on the waiting thread, NowMs
// follows the steady clock until Begin() (which any thread may call) and from
// then on moves on kStepMs at every reading. A wait that ends at once reads
// the clock a few times; one that is kept to a time-out of T ms, or polls
// until it, reads it T / kStepMs times, however busy the machine is.

#include <atomic>
#include <chrono>

#include "platform/clock.h"

namespace qv::testing {

class SteppedClock {
 public:
  static constexpr double kStepMs = 10;

  SteppedClock() {
    begun_ = false;
    stepping_ = false;
    SetThreadClock(&Read);
  }
  ~SteppedClock() { SetThreadClock(nullptr); }
  SteppedClock(const SteppedClock&) = delete;
  SteppedClock& operator=(const SteppedClock&) = delete;

  void Begin() { begun_ = true; }
  // The stepped time since Begin(), read on the installing thread.
  double SinceBegin() const { return stepping_ ? NowMs() - origin_ : 0; }

 private:
  static double Read() {
    const double real =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (!begun_) return real;
    if (!stepping_) {
      stepping_ = true;
      origin_ = now_ = real;
    }
    return now_ += kStepMs;
  }
  // One waiting thread at a time; Begin() may come from another.
  static inline std::atomic<bool> begun_{false};
  static inline bool stepping_ = false;
  static inline double origin_ = 0, now_ = 0;
};

}  // namespace qv::testing
