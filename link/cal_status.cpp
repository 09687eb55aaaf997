/*
 * Gives status panel 3 its calibration text: the last set flag of S21, S11, 12-term and S11+S21
 * wins, with "?" added when the sweep changed. UpdateCalStatusPanel also clears the limit failure
 * and stops timer 3.
 */
#include "link/cal_status.h"

#include "link/engine.h"

namespace qv {

std::string CalStatusText(const State& s) {
  const CalData& c = s.cal;
  std::string text = "UNCAL";
  if (IsSet(c.CalS21On)) text = "S21 Cal";
  if (IsSet(c.CalS11On)) text = "S11 Cal";
  if (IsSet(c.Cal12TermOn)) text = "12 Term Cal";
  if (IsSet(c.CalS11S21On)) text = "S11+S21 Cal";
  if (IsSet(c.CalSweepChanged)) text += "?";
  return text;
}

void UpdateCalStatusPanel(Engine& e) {
  LimitTestResult& r = e.s.display.LimitResult;
  r.Failed = kFalse;
  r.ChanFail.Fill(kFalse);
  e.ui.SetStatusPanel(3, CalStatusText(e.s));
  e.ui.RepaintStatusBar();
  e.ui.SetTimerEnabled(3, false);
}

}  // namespace qv
