// Apply Cal: the measured standards become the calibration in force.
#include "calibration/calibration_window.h"
#include "calibration/error_terms.h"
#include "calibration/prompt_windows.h"
#include "forms/forms.h"
#include "link/engine.h"
#include "link/instrument_log.h"
#include "link/state.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr const char* kApplyTitle = "Apply Calibration";

void Refuse(const char* text) { MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, kApplyTitle); }

}  // namespace

// The click checks that the chosen type's standards are all done. Any refusal returns with nothing
// changed. Otherwise it solves the terms, switches on one calibration flag, clears the reference
// planes and logs the result.
void Calibration::App_Cal_Click() {
  State& s = forms_.state;
  CalData& cal = s.cal;
  Settings& set = s.settings;
  Engine& e = engine();

  const bool s11 = Option3->Value(), s21 = Option4->Value(), both = Option6->Value(), insertable = Option5->Value(),
             nonInsertable = Option7->Value();
  const bool reflections = IsSet(LoadDone) && IsSet(ShortDone) && IsSet(OpenDone);
  // S11 needs load, short and open. The two-port types also need through and isolation.
  if (s11 && !reflections) return Refuse("S11 Calibration Not Complete");
  if ((insertable || both || nonInsertable) && !(reflections && IsSet(ThroughDone) && IsSet(IsolationDone)))
    return Refuse("Calibration Not Complete");
  // The one-kit terms are solved against the kit's characterised through; a
  // kit loaded since the type was chosen may have none.
  if (nonInsertable && !IsSet(s.kit.ThruDataPresent))
    return Refuse("Cal kit (Port 1/2) does not have calibrated Thru Standard.");
  // S21 alone needs only the through. A missing isolation asks the user first, and No returns
  // before anything is computed or changed.
  if (s21) {
    if (!IsSet(ThroughDone)) return Refuse("Through Cal Not Done");
    if (!IsSet(IsolationDone) &&
        MsgBox("Isolation Not Done. Continue?", MsgButtons::YesNo, MsgStyle::None, kApplyTitle) == MsgResult::No)
      return;
  }

  if (s11 || both) ComputeOnePortTerms(s);
  if (insertable) ComputeAllTerms(s, Thru.ThruS11Re, Thru.ThruS11Im, Thru.ThruS22Re, Thru.ThruS22Im);
  if (nonInsertable) ComputeAllNTerms(s, Thru.ThruS11Re, Thru.ThruS11Im, Thru.ThruS22Re, Thru.ThruS22Im);

  // Without a DUT-fitted isolation the leakage model is the load step's alone.
  if ((insertable && cal.IsolationMethod == 0) || nonInsertable) {
    ErrorTerms& t = cal.Terms;
    for (PointArray* a : {&t.EXF1Re, &t.EXF1Im, &t.EXF2Re, &t.EXF2Im, &t.EXR1Re, &t.EXR1Im, &t.EXR2Re, &t.EXR2Im})
      for (int p = 1; p <= set.NumPoints; ++p) (*a)[p] = 0;
  }

  // Each call clears all four type flags before setting its own, so only one type is ever left on.
  // Status panel 3 ends up holding the name that the log line later reads.
  auto apply = [&](const char* panel, Flag CalData::*on, const char* name) {
    e.ui.SetStatusPanel(3, panel);
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*on = kTrue;
    cal.CalPresent = kTrue;
    cal.CalTypeName = name;
  };
  if (s11) apply("S11 Cal", &CalData::CalS11On, "S11");
  if (s21) apply("S21 Cal", &CalData::CalS21On, "S21");
  if (insertable || nonInsertable) apply("12 Term Cal", &CalData::Cal12TermOn, "All");
  if (both) apply("S11+S21 Cal", &CalData::CalS11S21On, "both");
  e.ui.SetStatusPanel(4, "P1 Level: " + Format(set.Port1Level, "#0") + "dBm");

  // These two types' terms are solved only after the flags and status panels are set.
  if (s21) ComputeS21Terms(s, IsSet(IsolationDone));
  if (both) ComputeBothTerms(s, IsSet(IsolationDone), Thru.ThruS11Re, Thru.ThruS11Im);

  ResetStandards();
  // The open, short and match windows' ports are reset along with the standards, so the next
  // calibration starts with nothing marked done.
  forms_.openCal().ResetPorts();
  forms_.shortCal().ResetPorts();
  forms_.matchCal().ResetPorts();
  Z0WarningArmed = kTrue;

  // The planes belonged to the previous calibration.
  set.RefPlaneLength = set.RefPlaneDelay = 0;
  set.S11RefLength = set.S22RefLength = 0;
  set.S21RefLength = set.S12RefLength = 0;
  set.S11RefDelay = set.S22RefDelay = 0;
  set.S21RefDelay = set.S12RefDelay = 0;
  // Records the port 1 level the calibration was made at, rounded by CInt.
  set.CalPortLevel = CInt(set.Port1Level);

  e.ui.RedrawGraphs(true);
  AppendLog(s.instrument.SerialNumber, LogLine("Cal complete: " + e.ui.StatusPanel(3) + " - ", e.ui.StatusPanel(5),
                                               " ", LogDate(), LogTime()));
  CopyTerms();
  // This flag is cleared only after the new terms have been copied.
  cal.CalSweepChanged = kFalse;
}

}  // namespace qv
