// What the calibration window's controls and buttons do, without widgets:
// the load step, the plan frame's Apply, the type options, the standard
// buttons and Apply Cal, on the context's state.

#include "automation/calibration_window_model.h"

#include <algorithm>
#include <cmath>

#include "automation/cal_terms.h"
#include "automation/context.h"
#include "automation/engine.h"
#include "automation/plan_reconcile.h"
#include "automation/standard_measurements.h"
#include "calibration/plan_entries.h"
#include "calibration/term_backup.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

constexpr int kPlanSizes[] = {51, 101, 201, 401, 801, 1024};
constexpr const char* kPlanTitle = "Sweep Freq Set";
constexpr const char* kApplyTitle = "Apply Calibration";

void PlanMessage(const char* text) { MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, kPlanTitle); }
void Refuse(const char* text) { MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, kApplyTitle); }

struct StandardInfo {
  const char* name;
  const char* title;
  Flag CalibrationSteps::*done;
};
const StandardInfo& Info(WindowStandard which) {
  static const StandardInfo kInfo[] = {
      {"Load", "Load Cal", &CalibrationSteps::LoadDone},
      {"Short", "Short Cal", &CalibrationSteps::ShortDone},
      {"Open", "Open Cal", &CalibrationSteps::OpenDone},
      {"Isolation", "Isolation Cal", &CalibrationSteps::IsolationDone},
      {"Through", "Through Cal", &CalibrationSteps::ThroughDone},
  };
  return kInfo[static_cast<int>(which)];
}

}  // namespace

void CalibrationWindowModel::SelectPointsItem() {
  const std::int16_t n = context_->state->shared.settings.NumPoints;
  if (n == 0) plan_.PntsCombo.ListIndex = 1;
  for (int i = 0; i < 6; ++i)
    if (n == kPlanSizes[i]) plan_.PntsCombo.ListIndex = i;
}

void CalibrationWindowModel::LoadStep() {
  State& s = context_->state->shared;
  const Settings& set = s.settings;
  plan_.PntsCombo.List = {"51", "101", "201", "401", "801", "1024 (TD)"};
  SelectPointsItem();
  // The list shows the level in force, so an Apply that changes only the
  // plan keeps the level the client or a loaded calibration set.
  level_.ListIndex = std::clamp(static_cast<int>(-set.Port1Level), 0, 20);

  if (set.StartFreq == 0) {
    plan_.Text1 = Format(3, "###0.000");
    plan_.Text2 = Format(3000, "###0.000");
    plan_.Text3 = Format(29.97, "##0.000");
  } else {
    plan_.Text1 = Format(set.StartFreq / 1e6, "###0.000");
    plan_.Text2 = Format(set.StopFreq / 1e6, "###0.000");
    plan_.Text3 = Format(set.FreqStep / 1e6, "##0.000");
  }

  const CalData& cal = s.cal;
  if (cal.CalTypeName == "both") SelectType(WindowCalType::S11S21);
  if (cal.CalTypeName == "S21") SelectType(WindowCalType::S21);
  if (cal.CalTypeName == "S11") SelectType(WindowCalType::S11);
  if (IsSet(cal.CalS21On)) SelectType(WindowCalType::S21);
  if (IsSet(cal.CalS11On)) SelectType(WindowCalType::S11);
  if (IsSet(cal.Cal12TermOn)) SelectType(WindowCalType::Insertable);

  steps.ClearAll();
  if (IsSet(s.run.AveragesRequest)) {
    s.settings.NumAverages = s.settings.AveragesWanted;
    SetAverages(*context_);
  }
}

std::string CalibrationWindowModel::KitName(int port) {
  Load();
  const CalKit& kit = context_->state->shared.kit;
  return port == 1 ? kit.Kit1Name : kit.Kit2Name;
}

void CalibrationWindowModel::KitsChanged() {
  if (!loaded_ || type_ != WindowCalType::NonInsertable || IsSet(context_->state->shared.kit.ThruDataPresent)) return;
  SelectType(WindowCalType::Insertable);
  Redraw();
}

void CalibrationWindowModel::SelectType(WindowCalType type) {
  Load();
  if (type == type_) return;
  if (type == WindowCalType::NonInsertable && !IsSet(context_->state->shared.kit.ThruDataPresent)) {
    MsgBox("Cal kit (Port 1/2) does not have calibrated Thru Standard.", MsgButtons::OK, MsgStyle::Exclamation,
           "Calibration");
    type = WindowCalType::Insertable;
    if (type == type_) return;
  }
  type_ = type;
  // The one-kit type keeps the standards measured so far.
  if (type != WindowCalType::NonInsertable) steps.ClearButtons();
}

void CalibrationWindowModel::ShowPlan() {
  const Settings& set = context_->state->shared.settings;
  if (set.FreqMultiplier == 1000) {
    plan_.Text1 = Format(set.StartFreq / 1000, "#######.0");
    plan_.Text2 = Format(set.StopFreq / 1000, "#######.0");
    plan_.Text3 = Format(set.FreqStep / 1000, "#######0.0");
  } else if (set.FreqMultiplier == 1000000) {
    plan_.Text1 = Format(set.StartFreq / 1e6, "###0.0000");
    plan_.Text2 = Format(set.StopFreq / 1e6, "###0.0000");
    plan_.Text3 = Format(set.FreqStep / 1e6, "###0.0000");
  }
}

void CalibrationWindowModel::SelectUnit(bool mhz) {
  Load();
  if (plan_.MHz == mhz) return;
  plan_.MHz = mhz;
  context_->state->shared.settings.FreqMultiplier = mhz ? 1000000 : 1000;
  ShowPlan();
}

bool CalibrationWindowModel::StandardEnabled(WindowStandard which) {
  const bool reflection = which == WindowStandard::Load || which == WindowStandard::Short || which == WindowStandard::Open;
  switch (Type()) {
    case WindowCalType::S11: return reflection;
    case WindowCalType::S21: return !reflection;
    case WindowCalType::S11S21:
    case WindowCalType::Insertable: return true;
    // The one-kit type takes its isolation from the loads of both ports.
    case WindowCalType::NonInsertable: return which != WindowStandard::Isolation;
    case WindowCalType::None: return false;
  }
  return false;
}

std::string CalibrationWindowModel::Caption(WindowStandard which) {
  Load();
  const StandardInfo& info = Info(which);
  return IsSet(steps.*(info.done)) ? std::string(info.name) + " *" : info.name;
}

void CalibrationWindowModel::ApplyPlan() {
  Load();
  State& s = context_->state->shared;
  Settings& set = s.settings;
  CalData& cal = s.cal;

  AskToKeepCalibration(cal, [&] {
    s.run.SweepOn = kFalse;
    DelCal(*context_);
  });
  set.FreqMultiplier = plan_.MHz ? 1000000 : 1000;
  ComboBox& points = plan_.PntsCombo;
  if (points.ListIndex >= 0 && points.ListIndex <= 5) set.NumPoints = static_cast<std::int16_t>(kPlanSizes[points.ListIndex]);
  set.Port1Level = -std::clamp(level_.ListIndex, 0, 20);

  SetPlanFromEntries(set, Val(plan_.Text1), Val(plan_.Text2));

  const ShortStepChoice shortStep = AskAboutShortStep(set);
  if (shortStep == ShortStepChoice::FewerPoints) {
    const int k = PointReduction(set.FreqStep);
    points.ListIndex = points.ListIndex >= k ? points.ListIndex - k : 0;
  }
  Redraw();
  if (points.ListIndex >= 0 && points.ListIndex <= 4) set.NumPoints = static_cast<std::int16_t>(kPlanSizes[points.ListIndex]);
  if (shortStep == ShortStepChoice::Widen) WidenAboutCentre(set);

  FinishPlanStep(set, ShortSpan::WidenAsAsked);
  ShowPlan();

  if (s.link.CommPort == 0) return PlanMessage("No Instrument Connected");

  steps.ClearButtons();
  s.display.MemoryValid = kFalse;
  s.display.LimitsEnabled = kFalse;

  if (IsSet(cal.CalSweepChanged)) {
    const bool outside = set.StartFreq < cal.CalStartFreq || set.StopFreq > cal.CalStopFreq;
    ReconcilePlanWithCalibration(*context_);
    if (outside) ShowCalibrationPlan();
  }

  // Whatever plan the instrument held is gone once loading starts; only a
  // complete load (which LoadFreqSweep marks) lets standards be measured.
  s.run.SweepLoaded = kFalse;
  LoadFreqSweep(*context_);
}

void CalibrationWindowModel::ShowCalibrationPlan() {
  Load();
  plan_.MHz = true;
  ShowPlan();
  const std::int16_t n = context_->state->shared.settings.NumPoints;
  for (int i = 0; i < 6; ++i)
    if (n == kPlanSizes[i]) plan_.PntsCombo.ListIndex = i;
}

void CalibrationWindowModel::MeasureStandard(WindowStandard which) {
  Load();
  if (!StandardEnabled(which)) return;
  State& s = context_->state->shared;
  const StandardInfo& info = Info(which);
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Set Freq Sweep First", MsgButtons::OK, MsgStyle::Exclamation, info.title);
    return;
  }
  using R = ReflectionStandard;
  using X = TransmissionStandard;
  const WindowCalType t = type_;
  if (t == WindowCalType::NonInsertable) {
    // Its prompt measures each port as MeasCal does, and the standard counts
    // as done once both ports have it.
    if (promptOneKitStandard) promptOneKitStandard(which);
    return;
  }
  auto pick = [t](auto s11, auto both, auto all) { return t == WindowCalType::S11 ? s11 : t == WindowCalType::S11S21 ? both : all; };
  bool measured = false;
  switch (which) {
    case WindowStandard::Load:
      measured = MeasureReflectionStandard(*context_, pick(R::LoadS11, R::LoadBoth, R::LoadAll));
      break;
    case WindowStandard::Short:
      measured = MeasureReflectionStandard(*context_, pick(R::ShortS11, R::ShortBoth, R::ShortAll));
      break;
    case WindowStandard::Open:
      measured = MeasureReflectionStandard(*context_, pick(R::OpenS11, R::OpenBoth, R::OpenAll));
      break;
    case WindowStandard::Through:
      // The response type's through is read in its own receiver mode, as its
      // isolation is.
      measured = MeasureTransmissionStandard(
          *context_, t == WindowCalType::S21 ? X::ThruS21 : t == WindowCalType::S11S21 ? X::ThruBoth : X::ThruAll);
      break;
    case WindowStandard::Isolation:
      if (t == WindowCalType::Insertable) {
        const std::int16_t before = s.cal.IsolationMethod;
        s.cal.IsolationMethod = 0;
        if (chooseIsolationMethod) chooseIsolationMethod();
        // The basic method takes the leakage of the load step: nothing to measure.
        measured = s.cal.IsolationMethod == 0 || MeasureTransmissionStandard(*context_, X::IsoAll);
        // A failed isolation leaves the one measured before in use.
        if (!measured) s.cal.IsolationMethod = before;
      } else {
        measured = MeasureTransmissionStandard(*context_, t == WindowCalType::S21 ? X::IsoS21 : X::IsoBoth);
      }
      break;
  }
  // A standard that failed (the routine has said why) stays unmarked, so
  // Apply Cal cannot build a calibration from stale readings.
  if (measured) steps.*(info.done) = kTrue;
}

void CalibrationWindowModel::ApplyCal() {
  Load();
  State& s = context_->state->shared;
  CalData& cal = s.cal;
  const WindowCalType t = type_;
  const CalibrationSteps& d = steps;
  const bool reflections = d.Reflections();
  // Without a type there is nothing to compute: applying would only throw
  // away the standards measured so far.
  if (t == WindowCalType::None) return Refuse("Select a calibration type first");
  if (t == WindowCalType::S11 && !reflections) return Refuse("S11 Calibration Not Complete");
  if ((t == WindowCalType::Insertable || t == WindowCalType::S11S21 || t == WindowCalType::NonInsertable) &&
      !(reflections && IsSet(d.ThroughDone) && IsSet(d.IsolationDone)))
    return Refuse("Calibration Not Complete");
  if (t == WindowCalType::S21) {
    if (!IsSet(d.ThroughDone)) return Refuse("Through Cal Not Done");
    if (!IsSet(d.IsolationDone) &&
        MsgBox("Isolation Not Done. Continue?", MsgButtons::YesNo, MsgStyle::None, kApplyTitle) == MsgResult::No)
      return;
  }
  // The one-kit terms divide by the through's characterisation.
  if (t == WindowCalType::NonInsertable && !IsSet(s.kit.ThruDataPresent))
    return Refuse("Cal kit (Port 1/2) does not have calibrated Thru Standard.");

  using A = AppliedCalType;
  const A applied = t == WindowCalType::S11      ? A::S11
                    : t == WindowCalType::S21    ? A::S21
                    : t == WindowCalType::S11S21 ? A::S11S21
                    : t == WindowCalType::Insertable ? A::All
                                                     : A::AllN;
  ComputeAndSelectCal(s, applied, IsSet(d.IsolationDone), thru);
  // The two-port types apply a full calibration the window keeps present.
  if (applied == A::All || applied == A::AllN) cal.CalPresent = kTrue;

  steps.ClearAll();
  Settings& set = s.settings;
  ResetPlanesForNewCal(set);
  CopyTerms(set, cal);
  cal.CalSweepChanged = kFalse;
}

}  // namespace qv::lib
