/*
 * Builds the time-domain options window and, on Apply, writes its choices into Settings: the range
 * T1 to T2 with a step over 1024 points, the dc termination and the window function. It then
 * redraws the graphs. The range comes from Full or from the two boxes, limited and checked before
 * it is stored. A refused range stops Apply before the termination and window are touched. Close
 * Window hides, while the close box resets the window to its load state.
 */
#include "traces/tdr_opts.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "forms/forms.h"
#include "link/frontend.h"
#include "link/state.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr const char* kTitle = "TD Options";
constexpr double kMinT1 = -5;
constexpr float kFullT2 = 161.667f;
constexpr float kMaxT2 = 328.333f;
constexpr double kMaxSpan = 166.66701;
constexpr int kTimePoints = 1024;

// A typed number beyond the Single range is held at the range's end instead
// of stopping the program.
float ToSingle(double v) {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

}  // namespace

TDR_Opts::TDR_Opts(Forms& forms) : Window("Time Domain Options"), forms_(forms) {
  auto* range = new Frame("X-Axis Range", this);
  Option4 = new OptionButton("Full", range);
  Option5 = new OptionButton("Enter T1, T2", range);
  Text1 = new TextBox(range);
  Text2 = new TextBox(range);
  auto* rl = new QVBoxLayout(range);
  rl->addWidget(Option4);
  rl->addWidget(Option5);
  rl->addWidget(Labelled("T1 (ns)", Text1, range));
  rl->addWidget(Labelled("T2 (ns)", Text2, range));

  auto* win = new Frame("Window Function", this);
  Option1 = new OptionButton("Rectangular", win);
  Option2 = new OptionButton("Hanning", win);
  Option3 = new OptionButton("Kaiser Bessel", win);
  Text4 = new TextBox(win);
  Text4->setToolTip("Kaiser Bessel window order");
  auto* wl = new QVBoxLayout(win);
  wl->addWidget(Option1);
  wl->addWidget(Option2);
  wl->addWidget(Option3);
  wl->addWidget(Labelled("Order", Text4, win));

  auto* dc = new Frame("dc Termination", this);
  Option6 = new OptionButton("Auto", dc, "Check to select automatic selection (typical)");
  Option7 = new OptionButton("Open circuit", dc);
  Option8 = new OptionButton("Short circuit", dc);
  Option9 = new OptionButton("Resitive", dc, "Check if termination is resistive (enter value below)");
  Text3 = new TextBox(dc);
  Text3->setToolTip("Resistive termination value");
  auto* dl = new QVBoxLayout(dc);
  for (QWidget* w : std::initializer_list<QWidget*>{Option6, Option7, Option8, Option9, Text3}) dl->addWidget(w);

  Command1 = new CommandButton("Apply", this);
  Command2 = new CommandButton("Close Window", this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(range, 0, 0);
  grid->addWidget(win, 0, 1);
  grid->addWidget(dc, 0, 2);
  grid->addWidget(Command1, 1, 1);
  grid->addWidget(Command2, 1, 2);

  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Text1->Change = [this] { Text1_Change(); };
  Text2->Change = [this] { Text2_Change(); };

  Form_Load();
}

// The text writes select "Enter T1, T2" through their change handlers; "Full"
// selected afterwards wins. No window function is chosen here.
void TDR_Opts::Form_Load() {
  Text1->SetText(Format(-5, "#0.000"));
  Text2->SetText(Format(161.667, "##0.000"));
  Text4->SetText(Format(5, "0"));
  Text3->SetText(Format(50, "#0.00"));
  Option4->SetValue(true);
  Option6->SetValue(true);
}

void TDR_Opts::Text1_Change() { Option5->SetValue(true); }
void TDR_Opts::Text2_Change() { Option5->SetValue(true); }

void TDR_Opts::Command1_Click() {
  Settings& set = forms_.state.settings;
  auto store = [&](double t1, float t2) {
    Text1->SetText(Format(t1, "##0.000"));
    Text2->SetText(FormatSingle(t2, "##0.000"));
    set.TdT1 = t1;
    set.TdT2 = t2;
    // The span is split into 1023 intervals: Full gives (161.667 − (−5)) / 1023, about 0.1629 ns
    // per step.
    set.TdStep = (set.TdT2 - set.TdT1) / (kTimePoints - 1);
  };

  // Rewriting the boxes may select "Enter T1, T2", which then applies the
  // same values once more.
  if (Option4->Value()) store(kMinT1, kFullT2);
  if (Option5->Value()) {
    // A T1 below −5 is raised to −5, and a T2 above 328.333 is lowered to it, before the checks.
    const double t1 = std::max(Val(Text1->Text()), kMinT1);
    const double typed = Val(Text2->Text());
    const float t2 = typed > kMaxT2 ? kMaxT2 : ToSingle(typed);
    // Equal ends are refused too, for example T1 = T2 = 10.
    if (!(t2 > t1)) {
      MsgBox("T2 must greater than T1", MsgButtons::OK, MsgStyle::Exclamation, kTitle);
      return;
    }
    // The limit sits a little above 166.667, so the full range −5 to 161.667, with T2 held as a
    // float, still passes; 0 to 200 is refused.
    if (t2 - t1 > kMaxSpan) {
      MsgBox("Span cannot be > 166.667 ns", MsgButtons::OK, MsgStyle::None, kTitle);
      return;
    }
    store(t1, t2);
  }

  // The first selected termination in this order wins; with none selected TdDcMode keeps its old
  // value.
  if (Option9->Value()) {
    set.TdDcMode = "Res";
    set.TdDcResistance = ToSingle(Val(Text3->Text()));
  } else if (Option8->Value()) {
    set.TdDcMode = "Short";
  } else if (Option7->Value()) {
    set.TdDcMode = "Open";
  } else if (Option6->Value()) {
    set.TdDcMode = "Auto";
  }

  // No window option is set at load, so TdWindow is left as it was until one is chosen.
  if (Option1->Value()) {
    set.TdWindow = "Rect";
  } else if (Option2->Value()) {
    set.TdWindow = "RaisedCos";
  } else if (Option3->Value()) {
    set.TdWindow = "KaiserB";
    // The order is the whole part of the typed magnitude, kept within 1 to 10 and written back:
    // "-3.7" gives 3, "0" gives 1, "25" gives 10.
    const double order = std::clamp(Fix(std::fabs(Val(Text4->Text()))), 1.0, 10.0);
    set.TdKaiserOrder = static_cast<std::int16_t>(order);
    Text4->SetText(Format(order, "##"));
  }

  // Redraws even when only the termination or the window changed.
  forms_.frontend().RedrawGraphs(true);
}

void TDR_Opts::Command2_Click() { hide(); }

// The close box unloads the window: every option is cleared and the load
// runs again, so the next opening starts from the load defaults. The
// settings already applied stay as they are.
void TDR_Opts::closeEvent(QCloseEvent* e) {
  for (OptionButton* o : {Option1, Option2, Option3, Option4, Option5, Option6, Option7, Option8, Option9})
    o->SetValue(false);
  Form_Load();
  Window::closeEvent(e);
}

}  // namespace qv
