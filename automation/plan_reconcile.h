#pragma once
// A new sweep plan against a stored calibration: a plan inside the
// calibrated span keeps the calibration's own terms (same plan) or gets them
// re-interpolated from the backup; a plan reaching outside it is refused in
// favour of the calibration's plan and terms, with a message per end.

#include "automation/context.h"
#include "calibration/term_backup.h"

namespace qv::lib {

using qv::kStartOutsideCal;
using qv::kStopOutsideCal;

// Runs after the new plan is stored and before it is loaded.
void ReconcilePlanWithCalibration(Context& c);

}  // namespace qv::lib
