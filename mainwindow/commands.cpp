// Commands of the main window's buttons and menus, with the run-state guards
// of the commands that talk to the instrument.
#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "graph/graph_windows.h"
#include "limits/new_limits_set.h"
#include "link/instrument_log.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/legacy_format.h"
#include "platform/data_folder.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "tools/tool_windows.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"
#include "traces/load_meas.h"
#include "traces/memory_para.h"
#include "traces/save_meas.h"
#include "traces/tdr_opts.h"

namespace qv {

namespace {
// Shows the text with one OK button in the exclamation style. It returns void so that a handler
// can write "return Refuse(...)" and end at once without opening its form.
void Refuse(const std::string& text, const std::string& title) {
  MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, title);
}
}  // namespace

// idle: no sweep routine running and none wanted.
static bool Idle(const State& s) { return IsSet(s.run.SweepIdle) && !IsSet(s.run.SweepOn); }
// True when any one of the three calibrations that cover S21 is on. The gain-compression and
// AM-to-PM commands refuse to open without one.
static bool S21Cal(const State& s) {
  return IsSet(s.cal.CalS21On) || IsSet(s.cal.Cal12TermOn) || IsSet(s.cal.CalS11S21On);
}

// Timer1 is disabled before the display form opens, and nothing in this handler turns it back on.
void Form1::SetDisplay_Click() {
  Timer1.SetEnabled(false);
  forms_.displayPara().ShowModeless();
}
void Form1::SetEnhancement_Click() { forms_.enhancePara().ShowModeless(); }
void Form1::SetCal_Click() {
  // Idle needs both flags: SweepIdle set and SweepOn clear. A sweep that has been asked for but
  // has not started yet also blocks the calibration window.
  if (!Idle(forms_.state)) return Refuse("Stop Measurement First", "Calibration");
  forms_.calibration().ShowModal();
}
void Form1::SetMemory_Click() { forms_.memoryPara().ShowModeless(); }
void Form1::Cursors_Click() { forms_.markersSet().ShowModeless(); }
void Form1::LimiLines_Click() { forms_.newLimitsSet().ShowModeless(); }
void Form1::SetDomain_Click() { forms_.tdrOpts().ShowModeless(); }

void Form1::UserLabel_Click() { forms_.labelGraphics().ShowModeless(); }
void Form1::SaveMeasurements_Click() { forms_.saveMeas().ShowModal(); }
void Form1::LoadMeasFile_Click() {
  // While System Zo conversion is on, loading is refused with an information box rather than the
  // exclamation style of Refuse.
  if (IsSet(forms_.state.settings.RenormOn)) {
    MsgBox("Switch off System Zo Conversion (Enhancement) before loading data.", MsgButtons::OK,
           MsgStyle::Information, "Load Data");
    return;
  }
  forms_.loadMeas().ShowModeless();
}

void Form1::CalKit_Click() { forms_.calKitForm().ShowModeless(); }
void Form1::SetColour_Click() { forms_.colours().ShowModeless(); }
void Form1::HardwareID_Click() {
  // Only SweepIdle is checked here, not the full Idle test. A pending SweepOn request does not
  // block the hardware information window.
  if (!IsSet(forms_.state.run.SweepIdle)) return Refuse("Stop Sweep First", "VNA Hardware Info");
  forms_.hardwareInfo().ShowModeless();
}
void Form1::Diagnostics_Click() {
  if (!Idle(forms_.state)) return Refuse("Stop Measurement First", "Diagnostic Tests");
  // The checks run in order, so a running sweep reports "Stop Measurement First" even when no
  // sweep has been loaded either.
  if (!IsSet(forms_.state.run.SweepLoaded)) return Refuse("Set Sweep First", "Diagnostic Tests");
  forms_.diagnosticsTests().ShowModal();
}
void Form1::SaveEEPROM_Click() {
  if (!Idle(forms_.state)) return Refuse("Stop Sweep First", "BackUp EEPROM");
  forms_.eepromBk().ShowModal();
}
void Form1::RestoreEEPROM_Click() {
  if (!Idle(forms_.state)) return Refuse("Stop Sweep First", "Restore EEPROM");
  forms_.eepromRest().ShowModal();
}
// The log that opens is the one named for the connected instrument's serial number.
void Form1::ViewLog_Click() { ShellOpen(LogPath(forms_.state.instrument.SerialNumber)); }
void Form1::SigGen_Click() {
  if (!Idle(forms_.state)) return Refuse("Stop Sweep First", "Signal Generator");
  forms_.freqGen().ShowModal();
}
void Form1::P1dB_Click() {
  if (!Idle(forms_.state)) return Refuse("Stop Sweep First", "P1dB Test");
  // The idle check comes first, so the calibration message only appears once sweeping has stopped.
  if (!S21Cal(forms_.state)) return Refuse("No S21 Calibration", "P1dB Test");
  forms_.p1dbForm().ShowModal();
}
void Form1::AMtoPMConversion_Click() {
  if (!Idle(forms_.state)) return Refuse("Stop Sweep First", "AM to PM Test");
  if (!S21Cal(forms_.state)) return Refuse("No S21 Calibration", "AM to PM Test");
  forms_.amToPm().ShowModal();
}
void Form1::UsersGuide_Click() { ShellOpen(ProgramFolder() / "UsersManual.pdf"); }
void Form1::About_Click() {
  const Instrument& ins = forms_.state.instrument;
  // The serial number is formatted with the "0000" pattern. An empty firmware version is shown as
  // "unknown".
  MsgBox("Quorview2 for the ZT40-22-07 vector network analyser.\nInstrument serial number " +
             Format(ins.SerialNumber, "0000") + ", firmware " +
             (ins.FirmwareVersion.empty() ? std::string("unknown") : ins.FirmwareVersion) + ".",
         MsgButtons::OK, MsgStyle::Information, "About");
}

}  // namespace qv
