/*
 * Builds the memory window and turns its choices into the shared display state. Store copies each
 * chosen channel's corrected real and imaginary arrays into that channel's memory arrays and marks
 * the memory valid. The math options set the display's memory operation. Erase All clears the
 * stored flags and sends the main window back to its data display. Actions that change what the
 * graphs show ask the front end for a redraw, and the hold options are only selected here for the
 * redraw to read.
 */
#include "traces/memory_para.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/frontend.h"
#include "link/state.h"
#include "platform/messages.h"

namespace qv {

namespace {

// A message box that names no title carries the program's.
constexpr const char* kDefaultTitle = "Quorview2";

// The corrected arrays of a parameter; false for a text that is none.
bool MeasuredArrays(const Measurement& m, const std::string& param, const PointArray*& re, const PointArray*& im) {
  // Each branch points both outputs at a pair of Measurement arrays and returns true through the
  // comma operator; an unknown text leaves re and im untouched.
  if (param == "S11") return re = &m.MeasS11Re, im = &m.MeasS11Im, true;
  if (param == "S21") return re = &m.MeasS21Re, im = &m.MeasS21Im, true;
  if (param == "S12") return re = &m.MeasS12Re, im = &m.MeasS12Im, true;
  if (param == "S22") return re = &m.MeasS22Re, im = &m.MeasS22Im, true;
  return false;
}

}  // namespace

MemoryPara::MemoryPara(Forms& forms) : Window("Memory Set Up"), forms_(forms) {
  auto* channel = new Frame("Channel", this);
  MCH1Select = new OptionButton("CH1", channel, "Check to select display channel 1");
  MCH2Select = new OptionButton("CH2", channel, "Check to select display channel 2");
  MCH3Select = new OptionButton("CH3", channel, "Check to select display channel 3");
  MCH4Select = new OptionButton("CH4", channel, "Check to select display channel 4");
  MAllSelect = new OptionButton("All", channel, "Check to select all display channels");
  auto* cl = new QVBoxLayout(channel);
  for (auto* o : {MCH1Select, MCH2Select, MCH3Select, MCH4Select, MAllSelect}) cl->addWidget(o);

  StoreData = new CommandButton("Store Data", this, "Click to store data to memory");

  auto* math = new Frame("Math", this);
  PlusSelect = new OptionButton("Data + Memory", math, "Check to set math function to vector addition");
  SubtractSelect = new OptionButton("Data - Memory", math, "Check to set math function to vector subtraction");
  DivideSelect = new OptionButton("Data / Memory", math, "Check to set math function to vector division");
  auto* ml = new QVBoxLayout(math);
  for (auto* o : {PlusSelect, SubtractSelect, DivideSelect}) ml->addWidget(o);

  auto* hold = new Frame("Trace Hold", this);
  Holdoff = new OptionButton("Off", hold, "Check to disable memory trace hold");
  Holdmax = new OptionButton("Max ", hold, "Check to hold memory trace at peak values");
  Holdmin = new OptionButton("Min", hold, "Check to hold memory trace at minimum values");
  auto* hl = new QVBoxLayout(hold);
  for (auto* o : {Holdoff, Holdmax, Holdmin}) hl->addWidget(o);

  Command2 = new CommandButton("Erase All", this, "Erase all memory");
  Command1 = new CommandButton("Close Window", this);

  // The channel frame spans two rows in column 0 beside the stacked Math and Trace Hold frames;
  // Close Window spans the whole bottom row.
  auto* grid = new QGridLayout(this);
  grid->addWidget(channel, 0, 0, 2, 1);
  grid->addWidget(math, 0, 1);
  grid->addWidget(hold, 1, 1);
  grid->addWidget(StoreData, 2, 0);
  grid->addWidget(Command2, 2, 1);
  grid->addWidget(Command1, 3, 0, 1, 2);

  StoreData->Click = [this] { StoreData_Click(); };
  PlusSelect->Click = [this] { PlusSelect_Click(); };
  SubtractSelect->Click = [this] { SubtractSelect_Click(); };
  DivideSelect->Click = [this] { DivideSelect_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command1->Click = [this] { Command1_Click(); };

  Form_Load();
}

void MemoryPara::Form_Load() {
  SetAnchor(forms_.form1().SetMemory);
  Holdoff->SetValue(true);
}

void MemoryPara::StoreData_Click() {
  State& s = forms_.state;
  Display& d = s.display;
  std::vector<int> targets;
  // Each selected option replaces the list rather than adding to it, so if several report set the
  // later check wins; All gives channels 1 to 4.
  if (MCH1Select->Value()) targets = {1};
  if (MCH2Select->Value()) targets = {2};
  if (MCH3Select->Value()) targets = {3};
  if (MCH4Select->Value()) targets = {4};
  if (MAllSelect->Value()) targets = {1, 2, 3, 4};
  if (targets.empty()) {
    MsgBox("No Channel Selected.", MsgButtons::OK, MsgStyle::Exclamation, kDefaultTitle);
    return;
  }

  // The arrays are indexed from 1: with NumPoints 51, indices 1 to 51 are copied and index 52
  // onward keeps its old value, and a NumPoints above kMaxPoints is cut to it.
  const int points = std::min<int>(s.settings.NumPoints, kMaxPoints);
  for (int ch : targets) {
    DisplayChannel& c = d.Channels[ch];
    // The flag and MemParam are set before the parameter is checked, so a channel on an unknown
    // parameter counts as stored yet keeps its previous memory values.
    c.MemoryStored = kTrue;
    c.MemParam = c.Param;
    const PointArray* re = nullptr;
    const PointArray* im = nullptr;
    if (!MeasuredArrays(s.meas, c.Param, re, im)) continue;
    for (int i = 1; i <= points; ++i) {
      c.MemVal[i] = (*re)[i];
      c.MemIm[i] = (*im)[i];
    }
  }
  d.MemoryValid = kTrue;
  // MemoryOp changes only when a math option is selected; with none it keeps the operation set
  // before.
  if (PlusSelect->Value()) d.MemoryOp = "Plus";
  if (SubtractSelect->Value()) d.MemoryOp = "Subtract";
  if (DivideSelect->Value()) d.MemoryOp = "Divide";
  forms_.frontend().RedrawGraphs(true);
}

void MemoryPara::PlusSelect_Click() {
  // The redraw uses the new operation at once, without a further Store.
  forms_.state.display.MemoryOp = "Plus";
  forms_.frontend().RedrawGraphs(true);
}

void MemoryPara::SubtractSelect_Click() {
  forms_.state.display.MemoryOp = "Subtract";
  forms_.frontend().RedrawGraphs(true);
}

void MemoryPara::DivideSelect_Click() {
  forms_.state.display.MemoryOp = "Divide";
  forms_.frontend().RedrawGraphs(true);
}

// The memory arrays keep their values; only the flags say they are gone.
void MemoryPara::Command2_Click() {
  Display& d = forms_.state.display;
  for (int ch = 1; ch <= 4; ++ch) d.Channels[ch].MemoryStored = kFalse;
  d.MemoryValid = kFalse;
  // Selecting the main window's data option moves the display mode back to plain data; the hold
  // returns to Off as at load.
  forms_.form1().DisplayData->SetValue(true);
  Holdoff->SetValue(true);
}

// Only hides, so the window object and every choice in it remain for the next opening.
void MemoryPara::Command1_Click() { hide(); }

}  // namespace qv
