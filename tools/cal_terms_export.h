#pragma once
// The calibration's twelve complex error terms, point by point over the plan,
// as a text file for inspection outside the program (never read back).

#include <string>

namespace qv {

struct State;

// The whole file: eight head lines, then one line per plan point.
std::string CalTermsText(const State& s);

// Asks, chooses a file and writes it. False when the dialog was cancelled or
// the file could not be written (the caller then leaves its window).
bool ExportCalTerms(const State& s);

}  // namespace qv
