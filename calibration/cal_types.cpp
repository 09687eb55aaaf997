// The calibration window's type options and standard buttons: the type
// decides which standards are needed and which routine each button runs.
#include "calibration/cal_measurements.h"
#include "calibration/calibration_window.h"
#include "calibration/prompt_windows.h"
#include "forms/forms.h"
#include "link/engine.h"
#include "link/state.h"
#include "platform/messages.h"

namespace qv {

void Calibration::EnableStandards(bool reflection, bool isolation, bool through, bool port2Kit) {
  M_Cal->setEnabled(reflection);
  S_Cal->setEnabled(reflection);
  O_Cal->setEnabled(reflection);
  Iso_Cal->setEnabled(isolation);
  Thru_Cal->setEnabled(through);
  Text5->setEnabled(port2Kit);
}

void Calibration::Option3_Click() {
  EnableStandards(true, false, false, false);
  ResetStandards();
  Z0WarningArmed = kTrue;
}

void Calibration::Option4_Click() {
  EnableStandards(false, true, true, false);
  ResetStandards();
  Z0WarningArmed = kTrue;
}

void Calibration::Option6_Click() {
  EnableStandards(true, true, true, false);
  ResetStandards();
  Z0WarningArmed = kTrue;
}

void Calibration::Option5_Click() {
  EnableStandards(true, true, true, true);
  ResetStandards();
  Z0WarningArmed = kTrue;
}

// The one-kit type needs the kit's characterised through; switching to it
// keeps the standards measured so far.
void Calibration::Option7_Click() {
  Z0WarningArmed = kTrue;
  if (IsSet(forms_.state.kit.ThruDataPresent)) {
    EnableStandards(true, false, true, false);
    return;
  }
  MsgBox("Cal kit (Port 1/2) does not have calibrated Thru Standard.", MsgButtons::OK, MsgStyle::Exclamation,
         "Calibration");
  Option5->SetValue(true);
}

void Calibration::RunStandard(CommandButton* button, const char* title, const char* doneCaption, Flag& done,
                              bool (Calibration::*measure)()) {
  State& s = forms_.state;
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Set Freq Sweep First", MsgButtons::OK, MsgStyle::Exclamation, title);
    return;
  }
  if (IsSet(Z0WarningArmed) && s.settings.SystemZ0 != 50.0f) {
    MsgBox("System impedance not set to 50 ohms. Ensure your cal kit suits the value chosen.", MsgButtons::OK,
           MsgStyle::Information, "Calibration");
    Z0WarningArmed = kFalse;
  }
  Engine& e = engine();
  e.ui.SetTimerEnabled(1, false);
  // A standard that failed (the routine has said why) stays unmarked, so
  // Apply Cal cannot build a calibration from whatever the arrays held
  // before; the user measures it again.
  if ((this->*measure)()) {
    button->setText(doneCaption);
    done = kTrue;
  }
  e.ui.SetTimerEnabled(1, true);
}

// The one-kit type measures port by port in its prompt windows, which mark
// each port only when it was measured and ask before the user leaves with a
// port unmeasured; leaving the window counts as the standard done.

bool Calibration::MeasureLoad() {
  CalMeasureContext c = Context();
  if (Option5->Value()) return CalLoadAll(c);
  if (Option3->Value()) return CalLoadS11(c);
  if (Option6->Value()) return CalLoadBoth(c);
  if (Option7->Value()) {
    forms_.matchCal().ShowModal();
    // The one-kit type takes its isolation from the load step.
    IsolationDone = kTrue;
    return true;
  }
  return false;
}

bool Calibration::MeasureShort() {
  CalMeasureContext c = Context();
  if (Option5->Value()) return CalShortAll(c);
  if (Option3->Value()) return CalShortS11(c);
  if (Option6->Value()) return CalShortBoth(c);
  if (Option7->Value()) {
    forms_.shortCal().ShowModal();
    return true;
  }
  return false;
}

bool Calibration::MeasureOpen() {
  CalMeasureContext c = Context();
  if (Option5->Value()) return CalOpenAll(c);
  if (Option3->Value()) return CalOpenS11(c);
  if (Option6->Value()) return CalOpenBoth(c);
  if (Option7->Value()) {
    forms_.openCal().ShowModal();
    return true;
  }
  return false;
}

bool Calibration::MeasureIsolation() {
  CalMeasureContext c = Context();
  if (Option5->Value()) {
    {
      IsoMethod method(forms_.state.cal.IsolationMethod);
      method.ShowModal();
    }
    // The basic method takes the leakage of the load step: nothing to measure.
    if (forms_.state.cal.IsolationMethod != 0) return CalIsoAll(c);
    return true;
  }
  if (Option4->Value()) return CalIsoS21(c);
  if (Option6->Value()) return CalIsoBoth(c);
  return false;
}

bool Calibration::MeasureThrough() {
  CalMeasureContext c = Context();
  if (Option5->Value()) return CalThruAll(c);
  if (Option4->Value()) return CalThruS21(c);
  if (Option6->Value()) return CalThruBoth(c);
  if (Option7->Value()) {
    // The through window asks nothing on leaving: its mark tells whether the
    // last through measured was complete.
    forms_.thruCalForm().ShowModal();
    return forms_.thruCalForm().Measured();
  }
  return false;
}

void Calibration::M_Cal_Click() { RunStandard(M_Cal, "Load Cal", "Load *", LoadDone, &Calibration::MeasureLoad); }
void Calibration::S_Cal_Click() { RunStandard(S_Cal, "Short Cal", "Short *", ShortDone, &Calibration::MeasureShort); }
void Calibration::O_Cal_Click() { RunStandard(O_Cal, "Open Cal", "Open *", OpenDone, &Calibration::MeasureOpen); }
void Calibration::Iso_Cal_Click() {
  RunStandard(Iso_Cal, "Isolation Cal", "Isolation *", IsolationDone, &Calibration::MeasureIsolation);
}
void Calibration::Thru_Cal_Click() {
  RunStandard(Thru_Cal, "Through Cal", "Through *", ThroughDone, &Calibration::MeasureThrough);
}

}  // namespace qv
