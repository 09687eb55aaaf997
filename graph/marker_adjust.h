#pragma once
// The marker adjust window ("Trace Markers") opened by a right press on a
// marker of the active graph: marker frequencies, data or memory trace, and
// fixing the delta reference.

#include "platform/controls.h"

namespace qv {

class Forms;

class AdjMarkers : public Window {
 public:
  explicit AdjMarkers(Forms& forms);

  Frame* MarkFreq;  // "Adjust Markers"
  Label *Label1, *Label2, *Label3, *Label4;  // "Marker 1".."Marker 4"
  Label *Label5, *Label6, *Label7;           // "Mode", "Trace", "Freq (MHz)"
  TextBox *Mk1Val, *Mk2Val, *Mk3Val, *Mk4Val;
  CommandButton *Mk1Trace, *Mk2Trace, *Mk3Trace, *Mk4Trace;
  CommandButton *FixMk1, *FixMk2, *FixMk3, *FixMk4;
  CommandButton* Command2;  // "Apply Freq"
  CommandButton* Command1;  // "Close Window"

  TextBox* MkVal(int m) const;          // m = 0..3
  CommandButton* MkTrace(int m) const;
  CommandButton* FixMk(int m) const;

  void Command1_Click();

 private:
  Forms& forms_;
};

// Right press at (x, y): shows the window for the marker hit on the active graph.
void OpenAdjustMarkers(Forms& forms, float& x, float& y);
void ApplyAdjustedMarkers(Forms& forms);
void ToggleMarkerFix(Forms& forms);
void ToggleMarkerTrace(Forms& forms, int m);
void ResetMarkerAdjustState(Forms& forms);
// Every graph marker back on the data trace; the trace buttons read "Data".
void ResetMarkerTraces(Forms& forms);

}  // namespace qv
