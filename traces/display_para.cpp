/*
 * Edits one of four channel records in the shared display state. Clicking a channel selector loads
 * that record into the lists and text boxes. Apply checks the whole selection and, on any check
 * that fails, shows a message and stops before the record changes; otherwise it writes the record,
 * the layout and the active channel and redraws the graphs. Autoscale proposes a reference, scale
 * and units in the controls for Apply to store. Lookup tables turn list indices into record texts
 * and back.
 */
#include "traces/display_para.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/graph_windows.h"
#include "link/frontend.h"
#include "link/state.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "traces/enhance_para.h"

namespace qv {

namespace {

// The list contents double as the tables that turn a list index back into
// the record's text, so their order is fixed.
const std::vector<std::string> kFormats = {"LogMag", "Phase", "Smith", "SWR", "Group Delay",
                                           "LinMag", "Real",  "Imag",  "TD"};
const std::vector<std::string> kChannels = {"1", "2", "3", "4"};
const std::vector<std::string> kParams = {"S11", "S21", "S12", "S22"};
const std::vector<std::string> kRefPositions = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
const std::vector<std::string> kUnits = {"ps", "ns", "us", "U", "mU", "dB", "deg"};

// A message box that names no title carries the program's.
constexpr const char* kDefaultTitle = "Quorview2";

// Every refusal and warning in this window goes through here, with no icon.
void Refuse(const std::string& text) { MsgBox(text, MsgButtons::OK, MsgStyle::None, kDefaultTitle); }

// Returns -1 for text that is not in the table; callers test for that before setting a list index.
int IndexOf(const std::vector<std::string>& table, const std::string& text) {
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] == text) return static_cast<int>(i);
  return -1;
}

// An empty string stands for no selection, or for an index beyond the table.
std::string Selected(const ListBox* list, const std::vector<std::string>& table) {
  const int i = list->ListIndex();
  return i >= 0 && i < static_cast<int>(table.size()) ? table[static_cast<size_t>(i)] : std::string();
}

// The units a format switches to when it is chosen; empty: leave as they are.
const char* UnitsForFormat(const std::string& format) {
  if (format == "LogMag") return "dB";
  if (format == "Phase") return "deg";
  if (format == "Smith") return "";
  if (format == "Group Delay") return "ns";
  // SWR, LinMag, Real, Imag and TD all propose plain units.
  return "U";
}

bool UnitsAccepted(const std::string& format, const std::string& units) {
  // Smith accepts any units. The time units go only with Group Delay, and U or mU only with the
  // other five formats.
  if (format == "Smith") return true;
  if (format == "LogMag") return units == "dB";
  if (format == "Phase") return units == "deg";
  if (format == "Group Delay") return units == "us" || units == "ns" || units == "ps";
  return units == "U" || units == "mU";
}

// Anything other than the two transmission parameters counts as reflection, including an empty
// selection.
bool Reflection(const std::string& param) { return param != "S12" && param != "S21"; }

// Rounds to hundredths with ties going to even: 0.125 becomes 12.5, then 12, then 0.12.
double RoundTo2(double v) { return RoundHalfEven(v * 100) / 100; }

}  // namespace

// The lists are filled from the same tables the lookups use, so a list position and a table
// position match.
DisplayPara::DisplayPara(Forms& forms) : Window("Display Set Up"), forms_(forms) {
  Frame1 = new Frame("Select ", this);
  CH1Select = new OptionButton("CH1", Frame1);
  CH2Select = new OptionButton("CH2", Frame1);
  CH3Select = new OptionButton("CH3", Frame1);
  CH4Select = new OptionButton("CH4", Frame1);
  auto* sel = new QHBoxLayout(Frame1);
  for (auto* o : {CH1Select, CH2Select, CH3Select, CH4Select}) sel->addWidget(o);

  auto* graphFrame = new Frame("Parameter / Graph Type", this);
  ListParameters = new ListBox(graphFrame, kParams);
  ListGraphType = new ListBox(graphFrame, kFormats);
  auto* gl = new QHBoxLayout(graphFrame);
  gl->addWidget(Labelled("Parameter", ListParameters, graphFrame));
  gl->addWidget(Labelled("Graph", ListGraphType, graphFrame));

  auto* axis = new Frame("Vertical Axis", this);
  ListUnits = new ListBox(axis, kUnits);
  REFinput = new TextBox(axis, "Enter value");
  SensInput = new TextBox(axis, "Text1");
  ListRefPos = new ComboBox(axis, kRefPositions);
  SelectAutoscale = new CommandButton("Autoscale", axis);
  auto* al = new QGridLayout(axis);
  al->addWidget(Labelled("Units", ListUnits, axis), 0, 0, 4, 1);
  al->addWidget(Labelled("Reference", REFinput, axis), 0, 1);
  al->addWidget(Labelled("Sensitivity", SensInput, axis), 1, 1);
  al->addWidget(Labelled("Ref Position", ListRefPos, axis), 2, 1);
  al->addWidget(SelectAutoscale, 3, 1);

  Frame3 = new Frame("Display Channels", this);
  Option1 = new OptionButton("ALL", Frame3);
  Option2 = new OptionButton("CH1", Frame3);
  Option3 = new OptionButton("CH1, CH2", Frame3);
  Option4 = new OptionButton("CH3, CH4", Frame3);
  auto* ll = new QVBoxLayout(Frame3);
  for (auto* o : {Option1, Option2, Option3, Option4}) ll->addWidget(o);
  ActChSel = new ComboBox(this, kChannels);
  ActChSel->setToolTip("Select channel for marker readout");

  ApplyDisplay = new CommandButton("Apply", this);
  CloseDisplayPara = new CommandButton("Exit", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(Frame1, 0, 0, 1, 2);
  grid->addWidget(graphFrame, 1, 0);
  grid->addWidget(axis, 1, 1);
  grid->addWidget(Frame3, 2, 0);
  grid->addWidget(Labelled("Active Channel", ActChSel, this), 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ApplyDisplay);
  buttons->addWidget(CloseDisplayPara);
  grid->addLayout(buttons, 3, 0, 1, 2);

  // A channel selector only loads its channel into the controls; nothing is written to the state
  // until Apply.
  CH1Select->Click = [this] { ShowChannel(1); };
  CH2Select->Click = [this] { ShowChannel(2); };
  CH3Select->Click = [this] { ShowChannel(3); };
  CH4Select->Click = [this] { ShowChannel(4); };
  ListGraphType->Click = [this] { ListGraphType_Click(); };
  ApplyDisplay->Click = [this] { ApplyDisplay_Click(); };
  SelectAutoscale->Click = [this] { SelectAutoscale_Click(); };
  CloseDisplayPara->Click = [this] { CloseDisplayPara_Click(); };

  Form_Load();
}

void DisplayPara::Form_Load() {
  SetAnchor(forms_.form1().SetDisplay);
  // ShowChannel(1) below overwrites these defaults wherever channel 1's record matches a table
  // entry.
  ListGraphType->SetListIndex(0);
  ActChSel->SetListIndex(0);
  ListParameters->SetListIndex(0);
  ListRefPos->SetListIndex(4);
  ListUnits->SetListIndex(5);
  Option2->SetValue(true);
  ShowChannel(1);
  // This is set last, so a Click raised while the lists are filled during loading proposes no
  // units.
  loaded_ = true;
}

void DisplayPara::ShowChannel(std::int16_t ch) {
  const Display& d = forms_.state.display;
  // Channels is indexed by channel number, 1 to 4, everywhere in this file.
  const DisplayChannel& c = d.Channels[ch];
  // This flag is raised around the three list changes so that ListGraphType_Click keeps the
  // record's units instead of proposing the format's.
  showingChannel_ = true;
  if (const int i = IndexOf(kUnits, c.Units); i >= 0) ListUnits->SetListIndex(i);
  if (const int i = IndexOf(kParams, c.Param); i >= 0) ListParameters->SetListIndex(i);
  if (const int i = IndexOf(kFormats, c.Format); i >= 0) ListGraphType->SetListIndex(i);
  showingChannel_ = false;
  REFinput->SetText(Str(c.RefValue));
  SensInput->SetText(Str(c.ScaleDiv));
  // A position outside the list (a damaged state file) leaves the list as it is.
  if (c.RefPos >= 0 && c.RefPos < ListRefPos->ListCount()) ListRefPos->SetListIndex(c.RefPos);
  // An unknown layout text leaves the layout options as they were.
  if (d.ChannelLayout == "all") Option1->SetValue(true);
  else if (d.ChannelLayout == "one") Option2->SetValue(true);
  else if (d.ChannelLayout == "one-two") Option3->SetValue(true);
  else if (d.ChannelLayout == "three-four") Option4->SetValue(true);
}

// The format's units are a proposal for the user picking a format in the open
// window; a channel shown from code (here or by the state file, whether the
// window is open or not) keeps the units its record holds.
void DisplayPara::ListGraphType_Click() {
  // No units are proposed during loading, while a channel is being shown, or while the window is
  // hidden.
  if (!loaded_ || showingChannel_ || !isVisible()) return;
  const std::string format = Selected(ListGraphType, kFormats);
  if (format.empty()) return;
  const std::string units = UnitsForFormat(format);
  // Every proposed unit is an entry of kUnits, so the index found here is never -1.
  if (!units.empty()) ListUnits->SetListIndex(IndexOf(kUnits, units));
}

std::int16_t DisplayPara::TargetChannel() const {
  if (CH1Select->Value()) return 1;
  if (CH2Select->Value()) return 2;
  if (CH3Select->Value()) return 3;
  if (CH4Select->Value()) return 4;
  // Returns 0 when no selector is checked; showEvent checks CH1 when the window opens in that
  // state.
  return 0;
}

void DisplayPara::ApplyDisplay_Click() {
  State& s = forms_.state;
  Display& d = s.display;
  const std::int16_t target = TargetChannel();
  if (target == 0) return;  // nothing to apply to
  const std::string param = Selected(ListParameters, kParams);
  const std::string format = Selected(ListGraphType, kFormats);
  const std::string units = Selected(ListUnits, kUnits);

  // The checks run in this order, and each failure returns before the record changes. The memory
  // warning is the one message after which Apply continues.
  if (format == "Smith" && !Reflection(param))
    return Refuse("Smith only available with Reflection Parameter");
  const DisplayChannel& t = d.Channels[target];
  // The warning appears only when DisplayData is unchecked, the channel holds a stored memory
  // trace, and the memory's parameter differs from the new one.
  if (!forms_.form1().DisplayData->Value() && IsSet(t.MemoryStored) && t.MemParam != param)
    Refuse("Warning: Parameter changed, memory trace cannot be displayed.");
  if (format == "SWR" && !Reflection(param)) return Refuse("SWR only available with Reflection Parameter");
  if (format == "TD") {
    // TD may be set on only one of the four channels, and it needs the sweep set to kMaxPoints
    // points.
    for (std::int16_t ch = 1; ch <= 4; ++ch)
      if (ch != target && d.Channels[ch].Format == "TD") return Refuse("TD only allowed on one channel");
    if (s.settings.NumPoints != kMaxPoints) return Refuse("Warning: TD Only with 1024 Sweep points");
  }
  // A scale too large for a number (typed "1e999") would leave the graph
  // without a usable division, so it is refused like one of 0.
  const double scale = Val(SensInput->Text());
  // Smith skips the scale check, so a zero or negative scale is still stored for it.
  if (format != "Smith" && !(scale > 0 && std::isfinite(scale))) return Refuse("Invalid Y-axis Scale");
  // A reference beyond the range of a number ("1e400") would be drawn and
  // saved as an infinity.
  const double ref = Val(REFinput->Text());
  if (!std::isfinite(ref)) return Refuse("Invalid Reference Value");
  if (!UnitsAccepted(format, units)) return Refuse("Invalid Units Selection");

  struct Layout {
    OptionButton* option;
    const char* name;
    std::int16_t redrawEvery;
    int firstActive, lastActive;
  };
  // Each layout gives the range of channels shown. The active channel must fall inside it, so CH3,
  // CH4 with active channel 2 is refused.
  const Layout layouts[] = {{Option1, "all", 4, 1, 4},
                            {Option2, "one", 2, 1, 1},
                            {Option3, "one-two", 2, 1, 2},
                            {Option4, "three-four", 2, 3, 4}};
  // If no layout option is checked, layout stays null: any active channel from 1 to 4 passes, and
  // the stored layout and redraw count are kept.
  const Layout* layout = nullptr;
  for (const Layout& l : layouts)
    if (l.option->Value()) layout = &l;
  // Combo index 0 means channel 1; an index of -1 gives 0, which is refused.
  const int active = ActChSel->ListIndex() + 1;
  if (active < 1 || active > 4 || (layout && (active < layout->firstActive || active > layout->lastActive)))
    return Refuse("Active channel must be Displayed");

  DisplayChannel& c = d.Channels[target];
  c.Units = units;
  c.RefValue = ref;
  c.RefPos = static_cast<std::int16_t>(ListRefPos->ListIndex());
  c.ScaleDiv = scale;
  c.Param = param;
  c.Format = format;
  if (layout) {
    d.ChannelLayout = layout->name;
    s.run.RedrawEvery = layout->redrawEvery;
  }
  // Exactly one channel ends up active, whichever channel was edited.
  for (std::int16_t ch = 1; ch <= 4; ++ch) d.Channels[ch].IsActive = kFalse;
  d.Channels[active].IsActive = kTrue;

  // The enhancement window edits the reference plane of the active channel's
  // parameter; it shows it in millimetres.
  Settings& set = s.settings;
  const std::string& activeParam = d.Channels[active].Param;
  std::string mm;
  double length = 0, delay = 0;
  // The active channel's parameter, not the edited channel's, decides which reference-plane length
  // and delay are copied. The length is shown multiplied by 1000 with three decimals.
  if (activeParam == "S11") {
    length = set.S11RefLength, delay = set.S11RefDelay, mm = Format(set.S11RefLength * 1000, "###0.000");
  } else if (activeParam == "S22") {
    length = set.S22RefLength, delay = set.S22RefDelay, mm = Format(set.S22RefLength * 1000, "###0.000");
  } else if (activeParam == "S21") {
    length = set.S21RefLength, delay = set.S21RefDelay, mm = FormatSingle(set.S21RefLength * 1000, "###0.000");
  } else if (activeParam == "S12") {
    length = set.S12RefLength, delay = set.S12RefDelay, mm = FormatSingle(set.S12RefLength * 1000, "###0.000");
  }
  // A parameter outside the four leaves the enhancement window and the reference-plane settings
  // unchanged.
  if (!mm.empty()) {
    EnhancePara& en = forms_.enhancePara();
    en.ListRefPlaneInput->SetListIndex(1);
    en.TimeInput->SetText(mm);
    set.RefPlaneLength = static_cast<float>(length);
    set.RefPlaneDelay = static_cast<float>(delay);
  }

  d.ActiveChannel = static_cast<std::int16_t>(active);
  SetMeasuringCaption(forms_);
  forms_.frontend().RedrawGraphs(true);
}

void DisplayPara::SelectAutoscale_Click() {
  const std::int16_t target = TargetChannel();
  if (target == 0) return;
  DisplayChannel& c = forms_.state.display.Channels[target];
  // Reads at most kMaxPoints samples, TraceVal[1] through TraceVal[points].
  const int points = std::min<int>(forms_.state.settings.NumPoints, kMaxPoints);
  double max = -1e9, min = 1e12;
  for (int i = 1; i <= points; ++i) {
    if (c.TraceVal[i] > max) max = c.TraceVal[i];
    if (c.TraceVal[i] < min) min = c.TraceVal[i];
  }
  // A flat trace (or no points) gives no span to scale to.
  if (max == min || points < 1) return;
  // Puts the reference at the middle of the span and the scale at 1.05 spans over 8 divisions: a
  // min of -10 and a max of 6 give a reference of -2 and a scale of 16 × 1.05 / 8 = 2.1.
  double ref = std::fabs(max - min) / 2 + min;
  // Index 4 is the middle of the nine positions. Unlike the other proposed values, it goes into
  // the record right away.
  c.RefPos = 4;
  ListRefPos->SetListIndex(4);
  double scale = (max - min) * 1.05 / 8;

  // Each step to a smaller unit multiplies the values by 1000, each step to a
  // larger one divides them; the record keeps its units until Apply.
  auto step = [&](const char* units, bool smaller) {
    ListUnits->SetListIndex(IndexOf(kUnits, units));
    scale = smaller ? scale * 1000 : scale / 1000;
    ref = smaller ? ref * 1000 : ref / 1000;
  };
  // Only records holding U, ns, us, mU or ps switch units. A scale of 0.00005 in us steps to 0.05
  // ns, then to 50 ps.
  if (scale < 0.1) {
    if (c.Units == "U") {
      step("mU", true);
    } else if (c.Units == "ns") {
      step("ps", true);
    } else if (c.Units == "us") {
      step("ns", true);
      if (scale < 0.1) step("ps", true);
    }
  } else if (scale > 999) {
    if (c.Units == "mU") {
      step("U", false);
    } else if (c.Units == "ns") {
      step("us", false);
    } else if (c.Units == "ps") {
      step("ns", false);
      if (scale > 999) step("us", false);
    }
  }
  // A scale still below 0.01 after any unit change is raised to 0.01, so the box never shows 0.00.
  if (scale < 0.01) scale = 0.01;
  SensInput->SetText(Format(RoundTo2(scale), "####0.00"));
  REFinput->SetText(Format(RoundTo2(ref), "###0.00"));
}

void DisplayPara::CloseDisplayPara_Click() {
  hide();
  forms_.form1().Timer1.SetEnabled(true);
}

// A rejected dialog takes the same path as Exit, so the main window's timer is restarted either
// way.
void DisplayPara::reject() { CloseDisplayPara_Click(); }

// The first channel selector takes the focus when the window opens and with
// it the selection, so Apply and Autoscale always have a channel.
void DisplayPara::showEvent(QShowEvent* e) {
  if (TargetChannel() == 0) CH1Select->SetValue(true);
  Window::showEvent(e);
}

}  // namespace qv
