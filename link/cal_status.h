#pragma once
// The calibration text of status panel 3, which also ends a limit alarm.

#include <string>

namespace qv {

struct Engine;
struct State;

// "UNCAL" or the type of the calibration in force, "?" appended directly
// when the plan differs from the calibration's.
std::string CalStatusText(const State& s);

// Clears the limit failure, writes the calibration text and stops the alarm.
void UpdateCalStatusPanel(Engine& e);

}  // namespace qv
