/*
 * Declares the registry that the program and its tests use. It is a Forms that overrides each
 * window accessor with its own lazily filled pointers, and it adds its own graph records and
 * frontend.
 */
#pragma once
// The program's window registry: every window, created on first use, hidden.

#include <memory>

#include "forms/forms.h"
#include "mainwindow/form1.h"

namespace qv {

// Final, so no further subclass changes how windows are made.
class ProgramForms final : public Forms {
 public:
  // The state must outlive this object.
  explicit ProgramForms(State& state);
  // Releases the windows in a fixed order, main window last.
  ~ProgramForms() override;

  // Both objects are made in the constructor, so these references are available from the start.
  Frontend& frontend() override;
  Graph& graph() override { return *graph_; }

  // The main window with its own code, for the main window's folder and tests.
  Form1& form1() override;
  // Each accessor creates its window on the first call; afterwards the same window is returned
  // until the registry is destroyed.
  EEPROMdata& eepromData() override;
  Updating& updating() override;
  SweepStopping& sweepStopping() override;
  ShuttingDown& shuttingDown() override;
  Calibration& calibration() override;
  CalKitForm& calKitForm() override;
  OpenCal& openCal() override;
  ShortCal& shortCal() override;
  MatchCal& matchCal() override;
  ThruCalForm& thruCalForm() override;
  NewCalKit& newCalKit() override;
  DisplayPara& displayPara() override;
  EnhancePara& enhancePara() override;
  MemoryPara& memoryPara() override;
  TDR_Opts& tdrOpts() override;
  SaveMeas& saveMeas() override;
  LoadMeas& loadMeas() override;
  NewLimitsSet& newLimitsSet() override;
  LimitsSet& limitsSet() override;
  HardwareInfo& hardwareInfo() override;
  DiagnosticsTests& diagnosticsTests() override;
  EepromBk& eepromBk() override;
  EepromRest& eepromRest() override;
  FreqGen& freqGen() override;
  P1dBForm& p1dbForm() override;
  AMtoPM& amToPm() override;
  Colours& colours() override;
  LabelGraphics& labelGraphics() override;
  MarkersSet& markersSet() override;
  AdjMarkers& adjMarkers() override;

  // Whether a window has been created (code that must not create one).
  bool MemoryParaLoaded() const override { return memoryPara_ != nullptr; }
  // Reads the pointer only, so asking never creates the window.
  bool EnhanceParaLoaded() const override { return enhancePara_ != nullptr; }

 private:
  // Made in the constructor together with frontend_, which is declared after it and so built after
  // it.
  std::unique_ptr<Graph> graph_;
  std::unique_ptr<Frontend> frontend_;
  // The window pointers start null and are filled by their accessors.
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
