#include "calibration/term_backup.h"

#include <algorithm>

#include "calibration/spline.h"
#include "platform/messages.h"

namespace qv {

namespace {
int PointsOf(std::int16_t n) { return std::clamp<int>(n, 0, kMaxPoints); }

// True when two neighbouring frequencies of the calibrated grid are the same
// single (steps of a few hundred hertz near 3 GHz): no spline fits them.
bool GridCollapses(const CalData& cal) {
  const int n = PointsOf(cal.CalNumPoints);
  for (int i = 2; i <= n; ++i)
    if (static_cast<float>(cal.CalStartFreq + (i - 1) * cal.CalFreqStep) ==
        static_cast<float>(cal.CalStartFreq + (i - 2) * cal.CalFreqStep))
      return true;
  return false;
}
}  // namespace

void CopyTerms(const Settings& settings, CalData& cal) {
  cal.CalStartFreq = settings.StartFreq;
  cal.CalStopFreq = settings.StopFreq;
  cal.CalFreqStep = settings.FreqStep;
  cal.CalNumPoints = settings.NumPoints;
  const int n = PointsOf(settings.NumPoints);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    const PointArray& from = *cal.Terms.All(k);
    PointArray& to = *cal.Bak.All(k);
    for (int i = 1; i <= n; ++i) to[i] = from[i];
  }
}

void RestoreTerms(Settings& settings, CalData& cal) {
  settings.NumPoints = cal.CalNumPoints;
  settings.StartFreq = cal.CalStartFreq;
  settings.StopFreq = cal.CalStopFreq;
  settings.FreqStep = cal.CalFreqStep;
  const int n = PointsOf(cal.CalNumPoints);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    const PointArray& from = *cal.Bak.All(k);
    PointArray& to = *cal.Terms.All(k);
    for (int i = 1; i <= n; ++i) to[i] = from[i];
  }
}

void InterpolateTerm(const Settings& settings, const CalData& cal, const PointArray& source,
                     PointArray& target) {
  // A fresh fit per array: no state may pass from one term to the next.
  CSplineObject spline;
  const int calPoints = PointsOf(cal.CalNumPoints);
  for (int i = 1; i <= calPoints; ++i) spline.XYAdd(cal.CalStartFreq + (i - 1) * cal.CalFreqStep, source[i]);
  spline.DoCoeffs();
  const int n = PointsOf(settings.NumPoints);
  for (int j = 1; j <= n; ++j)
    target[j] = SplineValue(spline, settings.StartFreq + (j - 1) * settings.FreqStep);
}

void AllNewTerms(const Settings& settings, CalData& cal) {
  if (GridCollapses(cal)) {
    // Every one of the 36 fits would fail the same way and give 0: say so
    // once rather than once per array.
    MsgBox(kSplineDataError, MsgButtons::OK, MsgStyle::Information, kSplineDataErrorTitle);
    const int n = PointsOf(settings.NumPoints);
    for (int k = 0; k < ErrorTerms::kCount; ++k)
      for (int j = 1; j <= n; ++j) (*cal.Terms.All(k))[j] = 0;
    return;
  }
  for (int k = 0; k < ErrorTerms::kCount; ++k) InterpolateTerm(settings, cal, *cal.Bak.All(k), *cal.Terms.All(k));
}

bool FitPlanToCalibration(Settings& set, CalData& cal, const std::string& title, bool reportBothEnds) {
  // Restoring the start brings the stop back with the calibration's plan, so
  // unless both ends are judged on the new plan only the start is reported.
  const bool stopOutsideAsTyped = set.StopFreq > cal.CalStopFreq;
  bool restored = false;
  auto restore = [&](const char* text) {
    MsgBox(text, MsgButtons::OK, MsgStyle::None, title);
    cal.CalSweepChanged = kFalse;
    RestoreTerms(set, cal);
    restored = true;
  };
  if (set.StartFreq < cal.CalStartFreq) restore(kStartOutsideCal);
  if (reportBothEnds ? stopOutsideAsTyped : set.StopFreq > cal.CalStopFreq) restore(kStopOutsideCal);
  if (restored) {
    set.StartFreq = cal.CalStartFreq;
    set.StopFreq = cal.CalStopFreq;
    set.FreqStep = cal.CalFreqStep;
    set.NumPoints = cal.CalNumPoints;
    set.FreqMultiplier = 1000000;
    return true;
  }
  if (set.StartFreq == cal.CalStartFreq && set.NumPoints == cal.CalNumPoints &&
      set.StopFreq == cal.CalStopFreq) {
    cal.CalSweepChanged = kFalse;
    RestoreTerms(set, cal);
  } else {
    AllNewTerms(set, cal);
  }
  return false;
}

}  // namespace qv
