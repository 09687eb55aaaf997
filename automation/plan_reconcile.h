#pragma once
// A new sweep plan against a stored calibration: a plan inside the
// calibrated span keeps the calibration's own terms (same plan) or gets them
// re-interpolated from the backup; a plan reaching outside it is refused in
// favour of the calibration's plan and terms, with a message per end.

#include "automation/context.h"

namespace qv::lib {

inline constexpr const char* kStartOutsideCal =
    "Start frequency outside existing calibration span. Calibration values will be restored";
inline constexpr const char* kStopOutsideCal =
    "Stop frequency outside existing calibration span. Calibration values will be restored";

// Runs after the new plan is stored and before it is loaded.
void ReconcilePlanWithCalibration(Context& c);

}  // namespace qv::lib
