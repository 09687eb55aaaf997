#pragma once
// The backup of the error terms on the plan the calibration was made on.

#include "link/state.h"

namespace qv {

// Copies the current plan into the calibration plan and the 36 error-term
// arrays (points 1..NumPoints) into their backups.
void CopyTerms(const Settings& settings, CalData& cal);

}  // namespace qv
