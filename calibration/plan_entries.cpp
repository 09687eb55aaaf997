/*
 * Turns the user's start and stop entries into a sweep plan, with start rounded to 100 and stop to
 * 1000 units. Out-of-range values are clamped after a "Sweep Freq Set" message. It derives and
 * enforces the frequency step, widening the span or shrinking the point count when the step is too
 * small. It also asks whether an existing calibration should survive the new plan.
 */
#include "calibration/plan_entries.h"

#include <algorithm>
#include <cmath>

#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

void PlanMessage(const char* text) { MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, "Sweep Freq Set"); }

}  // namespace

void SetPlanFromEntries(Settings& set, double startEntry, double stopEntry) {
  // Example: an entry of 10.5 with a multiplier of 1e6 gives floor(105000 + 0.5) * 100 =
  // 10,500,000.
  set.StartFreq = std::floor(startEntry * set.FreqMultiplier / 100 + 0.5) * 100;
  if (set.StartFreq < kPlanMinFreq) {
    PlanMessage("Start Freq < 3MHz");
    set.StartFreq = kPlanMinFreq;
  }
  if (set.StartFreq > kPlanMaxFreq) {
    PlanMessage("Start Freq > 3.08GHz");
    set.StartFreq = 3080000;
  }
  set.StopFreq = std::floor(stopEntry * set.FreqMultiplier / 1000 + 0.5) * 1000;
  if (set.StopFreq <= set.StartFreq) {
    PlanMessage("Stop Frequency < Start Frequency");
    set.StopFreq = kPlanMaxFreq;
  }
  if (set.StopFreq > kPlanMaxFreq) {
    PlanMessage("Stop Freq > 3.08GHz");
    set.StopFreq = kPlanMaxFreq;
  }
  // For 10 to 20 million over 101 points, the step is 100,000.
  set.FreqStep = (set.StopFreq - set.StartFreq) / (set.NumPoints - 1);
}

int PointReduction(double step) {
  // Six or more empties the list down to its first entry in any case.
  return step > 0 ? static_cast<int>(std::min(std::floor(std::sqrt(kPlanMinStep / step) + 0.5), 6.0)) : 6;
}

void WidenToMinimumSteps(Settings& set) {
  if (set.StartFreq < kPlanMinFreq) set.StartFreq = kPlanMinFreq;
  // The span is NumPoints steps. If that passes the top, stop is pinned there and start is moved
  // down by the same span.
  set.StopFreq = set.StartFreq + set.NumPoints * kPlanMinStep;
  if (set.StopFreq > kPlanMaxFreq) {
    set.StopFreq = kPlanMaxFreq;
    set.StartFreq = kPlanMaxFreq - set.NumPoints * kPlanMinStep;
  }
}

void WidenAboutCentre(Settings& set) {
  const double centre = (set.StartFreq + set.StopFreq) / 2;
  // Starts floor(N/2) minimum steps below the centre, rounded half-even to 100.
  set.StartFreq = 100 * RoundHalfEven((centre - std::floor(set.NumPoints / 2.0) * kPlanMinStep) / 100);
  WidenToMinimumSteps(set);
}

void FinishPlanStep(Settings& set, ShortSpan rule) {
  auto roundedStep = [&set] { return std::floor((set.StopFreq - set.StartFreq) / (set.NumPoints - 1) / 100 + 0.5) * 100; };
  // From 1024 points on, the step and start are fixed and the short-step rule does not apply,
  // matching AskAboutShortStep.
  if (set.NumPoints >= 1024) {
    set.FreqStep = 3000000;
    set.StartFreq = 3000000;
  } else {
    set.FreqStep = roundedStep();
    if (set.FreqStep < kPlanMinStep) {
      if (rule == ShortSpan::WidenAsAsked) {
        WidenToMinimumSteps(set);
        set.FreqStep = roundedStep();
      } else {
        set.FreqStep = kPlanMinStep;
        const double span = (set.NumPoints - 1) * kPlanMinStep;
        if (set.StartFreq + span > kPlanMaxFreq) set.StartFreq = kPlanMaxFreq - span;
      }
    }
  }
  // Stop is recomputed so it lies exactly on the start-plus-steps grid.
  set.StopFreq = set.StartFreq + (set.NumPoints - 1) * set.FreqStep;
}

namespace {
constexpr const char* kQuestionTitle = "Test Signals";
}  // namespace

void AskToKeepCalibration(CalData& cal, const std::function<void()>& drop) {
  // Cleared first, so it is set only when the user keeps the calibration.
  cal.CalSweepChanged = kFalse;
  if (!IsSet(cal.Cal12TermOn) && !IsSet(cal.CalS21On) && !IsSet(cal.CalS11On) && !IsSet(cal.CalS11S21On))
    return;
  // Without a calibrated grid there is nothing to restore or interpolate
  // from: such a calibration cannot follow any plan, so it goes unasked.
  if (cal.CalNumPoints < kPlanMinPoints) return drop();
  if (MsgBox("Keep existing Cal (interpolate new points)?", MsgButtons::YesNo, MsgStyle::None,
             kQuestionTitle) == MsgResult::No)
    drop();
  else
    cal.CalSweepChanged = kTrue;
}

ShortStepChoice AskAboutShortStep(const Settings& set) {
  if (set.FreqStep >= kPlanMinStep || set.NumPoints >= 1024) return ShortStepChoice::None;
  return MsgBox(
             "The freq step required is too small. Click YES to increase the span or NO to reduce number of "
             "sweep points.",
             MsgButtons::YesNo, MsgStyle::None, kQuestionTitle) == MsgResult::Yes
             ? ShortStepChoice::Widen
             : ShortStepChoice::FewerPoints;
}

}  // namespace qv
