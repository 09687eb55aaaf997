#pragma once
// The library's calibration window without its widgets: the controls the
// engine drives (the progress bar of plan loading and the level list), the
// plan entries, the calibration type, the done flags of the standards, and
// what the window's buttons do. The Qt window (automation/windows/) shows
// these values and forwards its controls here, so the engine, the members
// and the window all see one set of values.
//
// Touching a control loads the window (hidden): the load step fills the
// lists from the current plan and level, selects the applied calibration
// type and clears the done flags. It runs once per context.

#include <functional>
#include <string>
#include <vector>

#include "automation/remote_calibration.h"

namespace qv::lib {

struct Context;

// The calibration types of the window's "Measurement" options.
enum class WindowCalType { None, S11, S21, S11S21, Insertable, NonInsertable };
// The standard buttons.
enum class WindowStandard { Load, Short, Open, Isolation, Through };

class CalibrationWindowModel {
 public:
  bool Loaded() const { return loaded_; }

  struct ProgressBar {
    int Value = 0;  // 0..100
  };
  struct ComboBox {
    std::vector<std::string> List;
    int ListIndex = -1;
  };
  // The plan frame's entries as the operator left them.
  struct PlanEntry {
    std::string Text1, Text2, Text3;  // start, stop, step in the entry unit
    bool MHz = true;                  // Option1 "MHz", else Option2 "kHz"
    ComboBox PntsCombo;
  };

  // The context whose state the load step and the buttons work on.
  void Bind(Context& context) { context_ = &context; }

  ProgressBar& ProgressBar1() {
    Load();
    return progress_;
  }
  ComboBox& LvlCombo() {
    Load();
    return level_;
  }
  PlanEntry& Plan() {
    Load();
    return plan_;
  }
  // Sets the progress value; `onProgress` sees every value set (tests, and
  // the window's repaint).
  void SetProgress(int value) {
    ProgressBar1().Value = value;
    if (onProgress) onProgress(value);
  }
  // Selects the level list entry of a port-1 level in dBm (entry k is -k dBm).
  void SelectLevel(int port1Level) { LvlCombo().ListIndex = -port1Level; }

  std::function<void(int)> onProgress;
  // Runs where the window redraws itself in the middle of a button's work.
  std::function<void()> onRedraw;
  // The isolation-method choice of the insertable two-port type; sets
  // IsolationMethod. Unset, the basic method (0) is taken.
  std::function<void()> chooseIsolationMethod;
  // The one-kit type's prompt for a standard, where each port (or the
  // through) is measured; unset, nothing is measured.
  std::function<void(WindowStandard)> promptOneKitStandard;

  // The standards measured for the calibration under way, and the
  // reflections read with the through connected.
  CalibrationSteps steps;
  ThroughReflections thru;

  // --- the window's controls and buttons (window-free) ---
  WindowCalType Type() {
    Load();
    return type_;
  }
  // Selecting a type runs its option's handler when it was not selected.
  void SelectType(WindowCalType type);
  // The unit options: the plan shown again in the unit chosen.
  void SelectUnit(bool mhz);
  bool StandardEnabled(WindowStandard which);
  // "Load", or "Load *" once measured.
  std::string Caption(WindowStandard which);
  // The kits' names as they are now: members and the cal-kit window change
  // the kits while this window stays loaded.
  std::string KitName(int port);
  // A kit was loaded or applied: a port-1 kit without through data cannot
  // serve the one-kit type, so a loaded window selects the two-kit type
  // instead (its option's handler runs).
  void KitsChanged();

  // The plan frame's Apply: rounds and checks the entries, asks what to do
  // with an applied calibration, reconciles it with the new plan and loads
  // the plan into the instrument.
  void ApplyPlan();
  // After a plan was refused in favour of the calibration's own plan: the
  // window shows that plan, in MHz.
  void ShowCalibrationPlan();
  // A standard button: measures the standard of the selected type.
  void MeasureStandard(WindowStandard which);
  // Apply Cal: computes and applies the selected type's terms.
  void ApplyCal();

 private:
  void Load() {
    if (loaded_) return;
    loaded_ = true;
    steps.ClearAll();
    for (int k = 0; k <= 20; ++k) level_.List.push_back(k == 0 ? "0" : "-" + std::to_string(k));
    level_.ListIndex = 0;
    if (context_) LoadStep();
  }
  // The rest of the load step, on the bound context's state.
  void LoadStep();
  void ShowPlan();
  void SelectPointsItem();
  void Redraw() {
    if (onRedraw) onRedraw();
  }

  bool loaded_ = false;
  Context* context_ = nullptr;
  ProgressBar progress_;
  ComboBox level_;
  PlanEntry plan_;
  WindowCalType type_ = WindowCalType::None;
};

}  // namespace qv::lib
