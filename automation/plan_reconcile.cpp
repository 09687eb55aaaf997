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

  bool restored = false;
  for (const auto& [outside, text] : {std::pair{set.StartFreq < cal.CalStartFreq, kStartOutsideCal},
                                      std::pair{set.StopFreq > cal.CalStopFreq, kStopOutsideCal}}) {
    if (!outside) continue;
    MsgBox(text, MsgButtons::OK, MsgStyle::None, "");
    cal.CalSweepChanged = kFalse;
    RestoreTerms(set, cal);
    restored = true;
  }
  if (restored) {
    set.StartFreq = cal.CalStartFreq;
    set.StopFreq = cal.CalStopFreq;
    set.FreqStep = cal.CalFreqStep;
    set.NumPoints = cal.CalNumPoints;
    set.FreqMultiplier = 1e6;
    return;
  }
  if (set.StartFreq == cal.CalStartFreq && set.NumPoints == cal.CalNumPoints && set.StopFreq == cal.CalStopFreq) {
    cal.CalSweepChanged = kFalse;
    RestoreTerms(set, cal);
  } else {
    AllNewTerms(set, cal);
  }
}

}  // namespace qv::lib
