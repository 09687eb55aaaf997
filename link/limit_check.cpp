/*
 * Checks the trace of each of the four display channels that `kind` selects against that channel's
 * upper and lower limit at every point. When smoothing is on, the smoothed values are tested
 * instead of the trace. A failing channel keeps its parameter and its last failing point. The
 * status text names the last failing channel. A pass hands status panel 3 to UpdateCalStatusPanel.
 */
#include "link/limit_check.h"

#include "link/cal_status.h"
#include "link/engine.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// S11 is skipped in Smith format, while S21 is tested in any format. "ALL" takes any parameter
// except in Smith format. An unknown kind tests nothing.
bool Tested(const DisplayChannel& c, std::string_view kind) {
  const bool on = IsSet(c.LimitsOn);
  const bool s11 = c.Param == "S11" && c.Format != "Smith" && on;
  const bool s21 = c.Param == "S21" && on;
  if (kind == "S11") return s11;
  if (kind == "S21") return s21;
  if (kind == "S121") return s11 || s21;
  if (kind == "ALL") return c.Format != "Smith" && on;
  return false;
}

}  // namespace

void LimitTest(Engine& e, std::string_view kind) {
  Display& d = e.s.display;
  LimitTestResult& r = d.LimitResult;
  // Only the flags are cleared. FailParam and FailPoint keep the last failure's values through a
  // pass.
  r.Failed = kFalse;
  r.ChanFail.Fill(kFalse);
  const bool smooth = e.ui.SmoothOnSelected();
  const int n = e.s.settings.NumPoints;
  int lastChannel = 0;
  std::string lastParam;
  for (int ch = 1; ch <= 4; ++ch) {
    const DisplayChannel& c = d.Channels[ch];
    if (!Tested(c, kind)) continue;
    for (int p = 1; p <= n; ++p) {
      const float upper = c.UpperLimit[p], lower = c.LowerLimit[p];
      // +1000 with -1000 marks a point without limits, whatever the units.
      if (upper >= 1000 && lower <= -1000) continue;
      const float v = smooth ? c.SmoothVal[p] : static_cast<float>(c.TraceVal[p]);
      // Both limits are inclusive, so a value exactly on a limit passes.
      const bool fail = v > upper || v < lower;
      if (!fail) continue;
      r.Failed = kTrue;
      r.ChanFail[ch] = kTrue;
      r.FailParam[ch] = c.Param;
      r.FailPoint[ch] = static_cast<std::int16_t>(p);
      lastChannel = ch;
      lastParam = c.Param;
    }
  }
  if (!IsSet(r.Failed)) {
    UpdateCalStatusPanel(e);
    return;
  }
  // The beep sounds only when the alarm timer was off, so repeated failures while it runs stay
  // silent.
  if (!e.ui.TimerEnabled(3)) e.ui.Beep();
  e.ui.SetTimerEnabled(3, true);
  e.ui.SetStatusPanel(3, lastParam + " fail, Ch " + Str(lastChannel));
  e.ui.RepaintStatusBar();
}

}  // namespace qv
