#pragma once
// Checks the displayed traces of a finished sweep against their channels'
// per-point limit lines.

#include <string_view>

namespace qv {

struct Engine;

// kind: "S11", "S21", "S121" (S11+S21 sweep) or "ALL". The result goes to
// LimitResult; a failure reports in status panel 3 and starts the alarm, a
// pass restores the calibration text.
void LimitTest(Engine& e, std::string_view kind);

}  // namespace qv
