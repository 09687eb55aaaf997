#pragma once
// The window registry: how each window reaches the others (the program keeps
// settings in other windows' controls). It sits below every window folder;
// the main window's folder fills it, creating each window on first use.
// Referring to a window that does not exist yet creates it hidden, as the
// settings and state-file code expect ("set a control of the calibration
// window" works before it was ever shown).

namespace qv {

struct State;
struct Graph;
class Frontend;
class MainWindow;
class EEPROMdata;
class Updating;
class SweepStopping;
class ShuttingDown;
class Calibration;
class CalKitForm;
class OpenCal;
class ShortCal;
class MatchCal;
class ThruCalForm;
class NewCalKit;
class DisplayPara;
class EnhancePara;
class MemoryPara;
class TDR_Opts;
class SaveMeas;
class LoadMeas;
class NewLimitsSet;
class LimitsSet;
class HardwareInfo;
class DiagnosticsTests;
class EepromBk;
class EepromRest;
class FreqGen;
class P1dBForm;
class AMtoPM;
class Colours;
class LabelGraphics;
class MarkersSet;
class AdjMarkers;

class Forms {
 public:
  virtual ~Forms() = default;
  Forms(const Forms&) = delete;
  Forms& operator=(const Forms&) = delete;

  State& state;
  // The engine's view of the windows.
  virtual Frontend& frontend() = 0;
  // The graph module's records.
  virtual Graph& graph() = 0;

  virtual MainWindow& form1() = 0;
  virtual EEPROMdata& eepromData() = 0;
  virtual Updating& updating() = 0;
  virtual SweepStopping& sweepStopping() = 0;
  virtual ShuttingDown& shuttingDown() = 0;
  virtual Calibration& calibration() = 0;
  virtual CalKitForm& calKitForm() = 0;
  virtual OpenCal& openCal() = 0;
  virtual ShortCal& shortCal() = 0;
  virtual MatchCal& matchCal() = 0;
  virtual ThruCalForm& thruCalForm() = 0;
  virtual NewCalKit& newCalKit() = 0;
  virtual DisplayPara& displayPara() = 0;
  virtual EnhancePara& enhancePara() = 0;
  virtual MemoryPara& memoryPara() = 0;
  virtual TDR_Opts& tdrOpts() = 0;
  virtual SaveMeas& saveMeas() = 0;
  virtual LoadMeas& loadMeas() = 0;
  virtual NewLimitsSet& newLimitsSet() = 0;
  virtual LimitsSet& limitsSet() = 0;
  virtual HardwareInfo& hardwareInfo() = 0;
  virtual DiagnosticsTests& diagnosticsTests() = 0;
  virtual EepromBk& eepromBk() = 0;
  virtual EepromRest& eepromRest() = 0;
  virtual FreqGen& freqGen() = 0;
  virtual P1dBForm& p1dbForm() = 0;
  virtual AMtoPM& amToPm() = 0;
  virtual Colours& colours() = 0;
  virtual LabelGraphics& labelGraphics() = 0;
  virtual MarkersSet& markersSet() = 0;
  virtual AdjMarkers& adjMarkers() = 0;

  // Whether a window has been created (code that must not create one).
  virtual bool MemoryParaLoaded() const = 0;
  virtual bool EnhanceParaLoaded() const = 0;

 protected:
  explicit Forms(State& s) : state(s) {}
};

}  // namespace qv
