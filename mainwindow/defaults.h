#pragma once
// Factory values of the shared settings, flags, tables and arrays.

namespace qv {

struct State;

// Puts every setting that has a factory value into it; the others (layout,
// active channel, memory operation, averaging wanted, ...) keep theirs.
void ApplyDefaults(State& s);

struct Settings;
// The seven display colours and printing with them; also what a state file
// whose colour records cannot be read falls back to.
void ApplyDefaultColours(Settings& set);

// Colours as stored: red in the low byte, green, blue.
constexpr int Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

}  // namespace qv
