#pragma once
// The enhancement window: averaging, smoothing, dwell, port-1 level,
// reference plane, system impedance and embedding networks.

#include <array>
#include <memory>

#include "platform/controls.h"
#include "traces/embedding_files.h"

namespace qv {

class Forms;

class EnhancePara : public Window {
 public:
  explicit EnhancePara(Forms& forms);

  TextBox* InputSmoothing;
  TextBox* InputAverages;
  TextBox* SmoothAper;
  ComboBox* ListDwell;          // "0.5 ms", "2.5 ms"
  ComboBox* ListLevel;          // 0..-20 dBm, index = -level
  ComboBox* ListRefPlaneInput;  // "cm", "mm", "ns", "ps"
  TextBox* TimeInput;
  CommandButton* Command1;      // "Auto Ref"
  CheckBox* Check3;             // convert to the system impedance
  CheckBox* Check4;             // external impedance match
  TextBox* Text1;               // system impedance
  CheckBox* Check1;             // "Port 1 network"
  CheckBox* Check2;             // "Port 2 network"
  OptionButton* Option1;        // "De-embed on"
  OptionButton* Option2;        // "De-embed off"
  CommandButton* Command2;      // "Help"
  Label* Label4;                // "Ch 1, measuring S11"
  CommandButton* ApplyEnhance;
  CommandButton* CloseEnhance;

  void Form_Load();
  void ApplyEnhance_Click();
  void CloseEnhance_Click();
  void Command1_Click();
  void Check1_Click();
  void Check2_Click();
  void Option1_Click();
  void Option2_Click();
  void Command2_Click();
  // side 0: network 1 at port 1; side 1: network 2 at port 2.
  void LoadEmbeddingNetwork(int side);
  // The plan in force has changed: each network in use is interpolated
  // again from its file's table, so its arrays match the new sweep points.
  void ReinterpolateNetworks();

 private:
  void ShowActivePlane();
  // Step 8 of Apply; false when the handler ends without the redraw.
  bool ApplySystemImpedance();
  void CheckNetwork(int side);

  Forms& forms_;
  KeptNetworks networks_;
};

}  // namespace qv
