#pragma once
// The backup of the error terms on the plan the calibration was made on, and
// the re-interpolation of the terms onto a new plan. Interpolation always
// starts from the backup, so repeated plan changes never compound its error.

#include <string>

#include "link/state.h"

namespace qv {

// Copies the current plan into the calibration plan and the 36 error-term
// arrays (points 1..NumPoints) into their backups.
void CopyTerms(const Settings& settings, CalData& cal);

// Puts the calibration plan back into the current plan and copies the backup
// (points 1..CalNumPoints) into the 36 term arrays. CalSweepChanged is left
// to the caller.
void RestoreTerms(Settings& settings, CalData& cal);

// Re-interpolates all 36 terms from the backup onto the current plan
// (points 1..NumPoints); real and imaginary parts independently. The plan and
// CalSweepChanged are left to the caller.
void AllNewTerms(const Settings& settings, CalData& cal);

// Fits a natural spline through `source` on the calibrated grid and writes
// its values on the current grid into `target` (points 1..NumPoints). Fewer
// than two calibrated points give 0 everywhere.
void InterpolateTerm(const Settings& settings, const CalData& cal, const PointArray& source,
                     PointArray& target);

inline constexpr const char* kStartOutsideCal =
    "Start frequency outside existing calibration span. Calibration values will be restored";
inline constexpr const char* kStopOutsideCal =
    "Stop frequency outside existing calibration span. Calibration values will be restored";

// A new plan, stored, under a calibration kept through the plan change
// (CalSweepChanged set): a plan reaching outside the calibrated span is
// refused in favour of the calibration's plan and terms, with a message
// under `title`; the calibration's own plan gets its own terms back; any
// other plan gets terms re-interpolated from the backup. CalSweepChanged is
// cleared where the terms are the calibration's own. Returns whether the
// plan was put back to the calibration's.
// A plan outside at both ends: the library reports both ends; the program
// judges the stop after the start's restore, so it reports the start only.
bool FitPlanToCalibration(Settings& settings, CalData& cal, const std::string& title, bool reportBothEnds);

}  // namespace qv
