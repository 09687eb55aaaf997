#pragma once
// The factory colours of the display and of printing with them.

namespace qv {

struct Settings;

// The seven display colours and printing with them; also what a state file
// whose colour records cannot be read falls back to.
void ApplyDefaultColours(Settings& set);

// Colours as stored: red in the low byte, green, blue.
constexpr int Rgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

}  // namespace qv
