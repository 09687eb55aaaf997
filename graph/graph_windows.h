#pragma once
// The colour, label and markers windows of the graph.

#include "platform/controls.h"

namespace qv {

class Forms;

class Colours : public Window {
 public:
  explicit Colours(Forms& forms);
 private:
  Forms& forms_;
};

class LabelGraphics : public Window {
 public:
  explicit LabelGraphics(Forms& forms);
  TextBox* Text1;     // the label text
  CheckBox* Check1;   // "Add today's date"
  CheckBox* Check2;   // "Add instrument status"
  CheckBox* Check3;   // "Enable label"
  ComboBox* LabList;  // earlier labels
 private:
  Forms& forms_;
};

class MarkersSet : public Window {
 public:
  explicit MarkersSet(Forms& forms);
  Label* Label2;  // "Ch 1, measuring S11"
 private:
  Forms& forms_;
};

// Copies the points of the markers shown on graph 1 into the marker table,
// so that a saved state holds what the user sees.
void SaveMarkerPositions(Forms& forms);
// "Ch 1, measuring S11" for the active channel, in the enhancement and
// markers windows (creating them when needed).
void SetMeasuringCaption(Forms& forms);

}  // namespace qv
