#pragma once
// The millisecond clock behind every instrument time-out, and the busy wait.

namespace qv {

// Milliseconds of a steady clock, as a double (only differences matter).
double NowMs();

// Waits at least `ms` milliseconds without letting the user interface run.
// Sleeps in short slices instead of spinning; never returns early.
void Delay(int ms);

}  // namespace qv
