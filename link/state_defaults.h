#pragma once
// The start values the program and the automation library give the shared
// state alike. Each side calls this first and then sets what it keeps
// different or only it has (time-domain window, smoothing, the measured S11
// and S22 fill, display, run flags, ...).

namespace qv {

struct State;

// Sets the instrument table addresses, the frequency and calibration plans,
// the kit definitions with cleared kit data, the calibration flags, the
// reference planes, the time-domain span, the port levels, the measured
// transmission and imaginary arrays, the error terms and the embedding
// networks (a perfect thru). Touches no other field.
void ApplySharedDefaults(State& s);

}  // namespace qv
