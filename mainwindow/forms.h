/*
 * Declares the window registry. It holds a public State reference, graph records and an engine
 * frontend that exist from construction, plus one owning pointer per window that its accessor
 * fills on first use. Accessors return references that stay valid until the registry is destroyed,
 * so callers may hold them across calls. The ...Loaded queries read a pointer without creating
 * anything, for code that must act only on a window already made.
 */
#pragma once
// The program's windows, created on first use. Referring to a window that does
// not exist yet creates it hidden, as the settings and state-file code expect
// ("set a control of the calibration window" works before it was ever shown).

#include <memory>

namespace qv {

struct State;
struct Graph;
class Frontend;
class Form1;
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
  // The State must outlive the registry, which keeps only a reference to it.
  explicit Forms(State& state);
  ~Forms();
  // Copying is deleted because windows are built holding a reference to this registry.
  Forms(const Forms&) = delete;
  Forms& operator=(const Forms&) = delete;

  // Shared by every window through the registry; newCalKit() builds its window from this state's
  // kit.
  State& state;
  // The engine's view of the windows.
  Frontend& frontend();
  // The graph module's records.
  Graph& graph() { return *graph_; }

  // Each accessor constructs its window on the first call and returns the same one afterwards, so
  // calling it only to read a control still creates the window.
  Form1& form1();
  EEPROMdata& eepromData();
  Updating& updating();
  SweepStopping& sweepStopping();
  ShuttingDown& shuttingDown();
  Calibration& calibration();
  CalKitForm& calKitForm();
  OpenCal& openCal();
  ShortCal& shortCal();
  MatchCal& matchCal();
  ThruCalForm& thruCalForm();
  NewCalKit& newCalKit();
  DisplayPara& displayPara();
  EnhancePara& enhancePara();
  MemoryPara& memoryPara();
  TDR_Opts& tdrOpts();
  SaveMeas& saveMeas();
  LoadMeas& loadMeas();
  NewLimitsSet& newLimitsSet();
  LimitsSet& limitsSet();
  HardwareInfo& hardwareInfo();
  DiagnosticsTests& diagnosticsTests();
  EepromBk& eepromBk();
  EepromRest& eepromRest();
  FreqGen& freqGen();
  P1dBForm& p1dbForm();
  AMtoPM& amToPm();
  Colours& colours();
  LabelGraphics& labelGraphics();
  MarkersSet& markersSet();
  AdjMarkers& adjMarkers();

  // Whether a window has been created (code that must not create one).
  bool MemoryParaLoaded() const { return memoryPara_ != nullptr; }
  bool MarkersSetLoaded() const { return markersSet_ != nullptr; }
  bool EnhanceParaLoaded() const { return enhancePara_ != nullptr; }

 private:
  // Made in the constructor and not reset by the destructor body, so graph() always has an object
  // to return.
  std::unique_ptr<Graph> graph_;
  std::unique_ptr<Frontend> frontend_;
  // Null until form1() first runs; the destructor resets it last of the windows.
  std::unique_ptr<Form1> form1_;
  std::unique_ptr<EEPROMdata> eepromData_;
  std::unique_ptr<Updating> updating_;
  std::unique_ptr<SweepStopping> sweepStopping_;
  std::unique_ptr<ShuttingDown> shuttingDown_;
  std::unique_ptr<Calibration> calibration_;
  std::unique_ptr<CalKitForm> calKitForm_;
  std::unique_ptr<OpenCal> openCal_;
  std::unique_ptr<ShortCal> shortCal_;
  std::unique_ptr<MatchCal> matchCal_;
  std::unique_ptr<ThruCalForm> thruCalForm_;
  std::unique_ptr<NewCalKit> newCalKit_;
  std::unique_ptr<DisplayPara> displayPara_;
  std::unique_ptr<EnhancePara> enhancePara_;
  std::unique_ptr<MemoryPara> memoryPara_;
  std::unique_ptr<TDR_Opts> tdrOpts_;
  std::unique_ptr<SaveMeas> saveMeas_;
  std::unique_ptr<LoadMeas> loadMeas_;
  std::unique_ptr<NewLimitsSet> newLimitsSet_;
  std::unique_ptr<LimitsSet> limitsSet_;
  std::unique_ptr<HardwareInfo> hardwareInfo_;
  std::unique_ptr<DiagnosticsTests> diagnosticsTests_;
  std::unique_ptr<EepromBk> eepromBk_;
  std::unique_ptr<EepromRest> eepromRest_;
  std::unique_ptr<FreqGen> freqGen_;
  std::unique_ptr<P1dBForm> p1dbForm_;
  std::unique_ptr<AMtoPM> amToPm_;
  std::unique_ptr<Colours> colours_;
  std::unique_ptr<LabelGraphics> labelGraphics_;
  std::unique_ptr<MarkersSet> markersSet_;
  std::unique_ptr<AdjMarkers> adjMarkers_;
};

}  // namespace qv
