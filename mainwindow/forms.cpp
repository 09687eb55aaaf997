/*
 * Keeps one owning pointer per program window and builds each window the first time its accessor
 * is called. Most windows are given a reference to this registry, so they can reach each other and
 * the shared State through it. The graph records and the engine-facing frontend are the
 * exceptions: both are built in the constructor and last for the registry's whole life. The
 * destructor tears the windows down in a fixed order before those two go.
 */
#include "mainwindow/forms.h"

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "calibration/kit_editor.h"
#include "calibration/prompt_windows.h"
#include "graph/graph_records.h"
#include "graph/graph_windows.h"
#include "limits/limits_set.h"
#include "limits/new_limits_set.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/main_frontend.h"
#include "mainwindow/notices.h"
#include "tools/tool_windows.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"
#include "traces/load_meas.h"
#include "traces/memory_para.h"
#include "traces/save_meas.h"
#include "traces/tdr_opts.h"

namespace qv {

// The frontend is handed *this while the registry is still being built. Its constructor only
// stores that reference, so nothing is looked up through it yet.
Forms::Forms(State& s)
    : state(s), graph_(std::make_unique<Graph>()), frontend_(std::make_unique<MainFrontend>(*this)) {}

// Children first, the main window last.
Forms::~Forms() {
  // graph_ and frontend_ are not reset here. They are destroyed after this body by member
  // destruction, so a window destructor that reaches the graph or the frontend still finds them.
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

Frontend& Forms::frontend() { return *frontend_; }

// Builds the object on the first call from the given arguments, which reach the constructor as
// lvalue references. Every later call returns the same object, and the reference stays valid until
// the registry resets the pointer.
template <typename T, typename... A>
static T& Lazy(std::unique_ptr<T>& p, A&... args) {
  if (!p) p = std::make_unique<T>(args...);
  return *p;
}

Form1& Forms::form1() { return Lazy(form1_, *this); }
// These four are constructed without arguments.
EEPROMdata& Forms::eepromData() { return Lazy(eepromData_); }
Updating& Forms::updating() { return Lazy(updating_); }
SweepStopping& Forms::sweepStopping() { return Lazy(sweepStopping_); }
ShuttingDown& Forms::shuttingDown() { return Lazy(shuttingDown_); }
Calibration& Forms::calibration() { return Lazy(calibration_, *this); }
CalKitForm& Forms::calKitForm() { return Lazy(calKitForm_, *this); }
OpenCal& Forms::openCal() { return Lazy(openCal_, *this); }
ShortCal& Forms::shortCal() { return Lazy(shortCal_, *this); }
MatchCal& Forms::matchCal() { return Lazy(matchCal_, *this); }
ThruCalForm& Forms::thruCalForm() { return Lazy(thruCalForm_, *this); }
// The kit editor is built from the calibration kit held in State rather than from the registry.
NewCalKit& Forms::newCalKit() { return Lazy(newCalKit_, state.kit); }
DisplayPara& Forms::displayPara() { return Lazy(displayPara_, *this); }
EnhancePara& Forms::enhancePara() { return Lazy(enhancePara_, *this); }
MemoryPara& Forms::memoryPara() { return Lazy(memoryPara_, *this); }
TDR_Opts& Forms::tdrOpts() { return Lazy(tdrOpts_, *this); }
SaveMeas& Forms::saveMeas() { return Lazy(saveMeas_, *this); }
LoadMeas& Forms::loadMeas() { return Lazy(loadMeas_, *this); }
NewLimitsSet& Forms::newLimitsSet() { return Lazy(newLimitsSet_, *this); }
LimitsSet& Forms::limitsSet() { return Lazy(limitsSet_, *this); }
HardwareInfo& Forms::hardwareInfo() { return Lazy(hardwareInfo_, *this); }
DiagnosticsTests& Forms::diagnosticsTests() { return Lazy(diagnosticsTests_, *this); }
EepromBk& Forms::eepromBk() { return Lazy(eepromBk_, *this); }
EepromRest& Forms::eepromRest() { return Lazy(eepromRest_, *this); }
FreqGen& Forms::freqGen() { return Lazy(freqGen_, *this); }
P1dBForm& Forms::p1dbForm() { return Lazy(p1dbForm_, *this); }
AMtoPM& Forms::amToPm() { return Lazy(amToPm_, *this); }
Colours& Forms::colours() { return Lazy(colours_, *this); }
LabelGraphics& Forms::labelGraphics() { return Lazy(labelGraphics_, *this); }
MarkersSet& Forms::markersSet() { return Lazy(markersSet_, *this); }
AdjMarkers& Forms::adjMarkers() { return Lazy(adjMarkers_, *this); }

}  // namespace qv
