#pragma once
// The display set-up window: per channel parameter, format, units, reference
// and scale; the layout and the active channel. It is loaded once and only
// hidden afterwards, so the state file and the graph use its controls as
// storage.

#include <cstdint>

#include "platform/controls.h"

class QShowEvent;

namespace qv {

class Forms;

class DisplayPara : public Window {
 public:
  explicit DisplayPara(Forms& forms);

  Frame* Frame1;             // "Select "
  OptionButton* CH1Select;   // the channel being edited
  OptionButton* CH2Select;
  OptionButton* CH3Select;
  OptionButton* CH4Select;
  ListBox* ListParameters;   // "S11", "S21", "S12", "S22"
  ListBox* ListGraphType;    // formats, indices 0..8
  ListBox* ListUnits;        // "ps", "ns", "us", "U", "mU", "dB", "deg"
  ComboBox* ListRefPos;      // index = RefPos (0..8), shown as 1..9
  TextBox* REFinput;
  TextBox* SensInput;
  CommandButton* SelectAutoscale;
  Frame* Frame3;             // "Display Channels"
  OptionButton* Option1;     // layout "all"
  OptionButton* Option2;     // "one"
  OptionButton* Option3;     // "one-two"
  OptionButton* Option4;     // "three-four"
  ComboBox* ActChSel;        // active channel, index = channel - 1
  CommandButton* ApplyDisplay;
  CommandButton* CloseDisplayPara;

  // Loads one channel record (1..4) into the controls.
  void ShowChannel(std::int16_t ch);

  void Form_Load();
  void ListGraphType_Click();
  void ApplyDisplay_Click();
  void SelectAutoscale_Click();
  void CloseDisplayPara_Click();

 protected:
  void showEvent(QShowEvent* e) override;
  // The close box and Escape both end here: hide, and let the periodic
  // receiver job run again.
  void reject() override;

 private:
  // The channel whose selector is chosen, 0 when none.
  std::int16_t TargetChannel() const;

  Forms& forms_;
  bool loaded_ = false;
  bool showingChannel_ = false;
};

}  // namespace qv
