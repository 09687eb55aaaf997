/*
 * Implements the registry the program runs with. It owns graph records and a frontend made at
 * construction, and one pointer per window that each accessor fills on first call. Most windows
 * are built with a reference to this object, so their code reaches the other windows and the
 * shared State through it. The destructor releases the windows in a fixed order before the graph
 * and frontend.
 */
#include "mainwindow/program_forms.h"

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "calibration/kit_editor.h"
#include "calibration/prompt_windows.h"
#include "forms/notices.h"
#include "graph/graph_records.h"
#include "graph/graph_windows.h"
#include "limits/limits_set.h"
#include "limits/new_limits_set.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/main_frontend.h"
#include "tools/tool_windows.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"
#include "traces/load_meas.h"
#include "traces/memory_para.h"
#include "traces/save_meas.h"
#include "traces/tdr_opts.h"

namespace qv {

// The base is built first from the state. Then come this class's graph records and a frontend
// given a reference to this object; the frontend's constructor only stores that reference.
ProgramForms::ProgramForms(State& s)
    : Forms(s), graph_(std::make_unique<Graph>()), frontend_(std::make_unique<MainFrontend>(*this)) {}

// Children first, the main window last.
ProgramForms::~ProgramForms() {
  // Windows go in reverse declaration order. graph_ and frontend_ are left to member destruction
  // afterwards, so window destructors can still reach them.
  adjMarkers_.reset();
  markersSet_.reset();
  labelGraphics_.reset();
  colours_.reset();
  amToPm_.reset();
  p1dbForm_.reset();
  freqGen_.reset();
  eepromRest_.reset();
  eepromBk_.reset();
  diagnosticsTests_.reset();
  hardwareInfo_.reset();
  limitsSet_.reset();
  newLimitsSet_.reset();
  loadMeas_.reset();
  saveMeas_.reset();
  tdrOpts_.reset();
  memoryPara_.reset();
  enhancePara_.reset();
  displayPara_.reset();
  newCalKit_.reset();
  thruCalForm_.reset();
  matchCal_.reset();
  shortCal_.reset();
  openCal_.reset();
  calKitForm_.reset();
  calibration_.reset();
  shuttingDown_.reset();
  sweepStopping_.reset();
  updating_.reset();
  eepromData_.reset();
  form1_.reset();
}

Frontend& ProgramForms::frontend() { return *frontend_; }

// Builds T from the arguments on the first call only and returns the same object afterwards; a
// window reached this way exists until the destructor resets it.
template <typename T, typename... A>
static T& Lazy(std::unique_ptr<T>& p, A&... args) {
  if (!p) p = std::make_unique<T>(args...);
  return *p;
}

// The main window gets the registry, as do most windows below.
Form1& ProgramForms::form1() { return Lazy(form1_, *this); }
// These four are built without arguments.
EEPROMdata& ProgramForms::eepromData() { return Lazy(eepromData_); }
Updating& ProgramForms::updating() { return Lazy(updating_); }
SweepStopping& ProgramForms::sweepStopping() { return Lazy(sweepStopping_); }
ShuttingDown& ProgramForms::shuttingDown() { return Lazy(shuttingDown_); }
Calibration& ProgramForms::calibration() { return Lazy(calibration_, *this); }
CalKitForm& ProgramForms::calKitForm() { return Lazy(calKitForm_, *this); }
OpenCal& ProgramForms::openCal() { return Lazy(openCal_, *this); }
ShortCal& ProgramForms::shortCal() { return Lazy(shortCal_, *this); }
MatchCal& ProgramForms::matchCal() { return Lazy(matchCal_, *this); }
ThruCalForm& ProgramForms::thruCalForm() { return Lazy(thruCalForm_, *this); }
// The kit editor is bound to the calibration kit in the inherited state, not to the registry.
NewCalKit& ProgramForms::newCalKit() { return Lazy(newCalKit_, state.kit); }
DisplayPara& ProgramForms::displayPara() { return Lazy(displayPara_, *this); }
EnhancePara& ProgramForms::enhancePara() { return Lazy(enhancePara_, *this); }
MemoryPara& ProgramForms::memoryPara() { return Lazy(memoryPara_, *this); }
TDR_Opts& ProgramForms::tdrOpts() { return Lazy(tdrOpts_, *this); }
SaveMeas& ProgramForms::saveMeas() { return Lazy(saveMeas_, *this); }
LoadMeas& ProgramForms::loadMeas() { return Lazy(loadMeas_, *this); }
NewLimitsSet& ProgramForms::newLimitsSet() { return Lazy(newLimitsSet_, *this); }
LimitsSet& ProgramForms::limitsSet() { return Lazy(limitsSet_, *this); }
HardwareInfo& ProgramForms::hardwareInfo() { return Lazy(hardwareInfo_, *this); }
DiagnosticsTests& ProgramForms::diagnosticsTests() { return Lazy(diagnosticsTests_, *this); }
EepromBk& ProgramForms::eepromBk() { return Lazy(eepromBk_, *this); }
EepromRest& ProgramForms::eepromRest() { return Lazy(eepromRest_, *this); }
FreqGen& ProgramForms::freqGen() { return Lazy(freqGen_, *this); }
P1dBForm& ProgramForms::p1dbForm() { return Lazy(p1dbForm_, *this); }
AMtoPM& ProgramForms::amToPm() { return Lazy(amToPm_, *this); }
Colours& ProgramForms::colours() { return Lazy(colours_, *this); }
LabelGraphics& ProgramForms::labelGraphics() { return Lazy(labelGraphics_, *this); }
MarkersSet& ProgramForms::markersSet() { return Lazy(markersSet_, *this); }
AdjMarkers& ProgramForms::adjMarkers() { return Lazy(adjMarkers_, *this); }

}  // namespace qv
