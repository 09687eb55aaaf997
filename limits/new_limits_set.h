#pragma once
// The limit-line window: per channel up to six frequency segments with an
// upper and a lower limit, written into the channels' per-point limit arrays;
// show, enable and alarm. The arrays are the state: the segments live only in
// the text boxes, and LimitsReLoad rebuilds them from the arrays after a
// state-file load.

#include <QTabWidget>
#include <cstdint>

#include "link/checked_array.h"
#include "link/state.h"
#include "platform/controls.h"

namespace qv {

class Forms;

class NewLimitsSet : public Window {
 public:
  explicit NewLimitsSet(Forms& forms);

  // Rebuilds the segments of every channel from the per-point limits and
  // fills the boxes.
  void LimitsReLoad();

  CheckBox* Check38;         // "Alarm"
  CheckBox* Check37;         // "Enable Limits"
  CommandButton* Command1;   // "Apply && Exit"
  QTabWidget* SSTab1;        // "Channel 1" .. "Channel 4"

  CheckBox* Check1;   // "Show Limits", channel 1
  CheckBox* Check3;   // channel 2
  CheckBox* Check11;  // channel 3
  CheckBox* Check28;  // channel 4
  CommandButton* Command2;  // "Apply", channel 1
  CommandButton* Command3;  // channel 2
  CommandButton* Command6;  // channel 3
  CommandButton* Command8;  // channel 4

  // Segment boxes: Text(32(c-1) + 4(s-1) + r + 1) for channel c, segment s,
  // row r (0 start MHz, 1 stop MHz, 2 upper, 3 lower); 25..32, 57..64 and
  // 89..96 are not used (null).
  CheckedArray<TextBox*, 1, 120> Text{};
  // Segment frames: channel 1 Frame1..6, 2 Frame10..15, 3 Frame19..24,
  // 4 Frame29..34; the other numbers are not used (null).
  CheckedArray<qv::Frame*, 1, 34> Frame{};

  // At least one segment of the channel was written into its arrays since
  // they were last reset.
  CheckedArray<Flag, 1, 4> ChanApplied{};

  // Lookups by channel (1..4), segment (1..6) and row (0..3).
  TextBox* SegmentBox(int chan, int seg, int row) const;
  CheckBox* ShowLimitsBox(int chan) const;
  CommandButton* ApplyButton(int chan) const;

  // Handlers.
  void Form_Load();
  void Check1_Click() { ShowLimits_Click(1); }
  void Check3_Click() { ShowLimits_Click(2); }
  void Check11_Click() { ShowLimits_Click(3); }
  void Check28_Click() { ShowLimits_Click(4); }
  void Command2_Click() { Apply_Click(1); }
  void Command3_Click() { Apply_Click(2); }
  void Command6_Click() { Apply_Click(3); }
  void Command8_Click() { Apply_Click(4); }
  void Command1_Click();

 private:
  void ShowLimits_Click(int chan);
  void Apply_Click(int chan);
  // Arrays of the channel back to "no limit", LimitsOn and ChanApplied off.
  void ClearChannel(int chan);
  void SetLimitRange(std::int16_t Chan, std::int16_t FirstPt, std::int16_t LastPt, float Upper, float Lower);

  Forms& forms_;
};

}  // namespace qv
