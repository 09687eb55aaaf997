#pragma once
// The controls of the library's calibration window that the engine drives
// before the window itself exists as a Qt window: the progress bar of plan
// loading and the level list. Touching a control loads the window (hidden),
// whose load step fills the level list "0" to "-20" and selects "0".

#include <functional>
#include <string>
#include <vector>

#include "automation/remote_calibration.h"

namespace qv::lib {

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

  ProgressBar& ProgressBar1() {
    Load();
    return progress_;
  }
  ComboBox& LvlCombo() {
    Load();
    return level_;
  }
  // Sets the progress value; `onProgress` sees every value set (tests, and
  // later the window's repaint).
  void SetProgress(int value) {
    ProgressBar1().Value = value;
    if (onProgress) onProgress(value);
  }
  // Selects the level list entry of a port-1 level in dBm (entry k is -k dBm).
  void SelectLevel(int port1Level) { LvlCombo().ListIndex = -port1Level; }

  std::function<void(int)> onProgress;

  // The standards measured for the calibration under way, and the
  // reflections read with the through connected.
  CalibrationSteps steps;
  ThroughReflections thru;

 private:
  void Load() {
    if (loaded_) return;
    loaded_ = true;
    steps.ClearAll();
    for (int k = 0; k <= 20; ++k) level_.List.push_back(k == 0 ? "0" : "-" + std::to_string(k));
    level_.ListIndex = 0;
  }

  bool loaded_ = false;
  ProgressBar progress_;
  ComboBox level_;
};

}  // namespace qv::lib
