#include "automation/plan_reconcile.h"

#include "calibration/term_backup.h"
#include "platform/messages.h"

namespace qv::lib {

void ReconcilePlanWithCalibration(Context& c) {
  State& s = c.state->shared;
  Settings& set = s.settings;
  CalData& cal = s.cal;
  cal.CalSweepChanged = cal.CalPresent;
  if (!IsSet(cal.CalPresent)) return;

  // The library's messages carry its own name.
  FitPlanToCalibration(set, cal, "", true);
}

}  // namespace qv::lib
