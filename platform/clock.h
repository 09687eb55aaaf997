#pragma once
// The millisecond clock behind every instrument time-out, and the busy wait.

namespace qv {

// Milliseconds of a steady clock, as a double (only differences matter).
double NowMs();

// Puts a clock of the caller's own behind NowMs on this thread, so a test can
// cross a time-out's boundaries in simulated time instead of waiting them
// out; nullptr gives the steady clock back. Delay always waits real time.
void SetThreadClock(double (*now)());

// Waits at least `ms` milliseconds without letting the user interface run.
// Sleeps in short slices instead of spinning; never returns early.
void Delay(int ms);

}  // namespace qv
