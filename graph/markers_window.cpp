/*
 * Builds and drives the "Markers Set Up" window over the shared display state in forms_.state.
 * Form_Load copies the marker table and the graph marker points into the controls. It sets
 * LoadingControls while it does so, which holds off the mutual exclusion of the Ref boxes. Apply
 * (Command2) writes the controls back to the table, snaps the typed position to a sweep point,
 * moves the active marker on all four graphs and redraws. showEvent and closeEvent keep unloaded_,
 * so each opening after creation, Exit or close refills the window from the state.
 */
#include "graph/markers_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "forms/forms.h"
#include "graph/graph_records.h"
#include "graph/marker_search.h"
#include "graph/mouse.h"
#include "link/frontend.h"
#include "platform/legacy_format.h"

namespace qv {

MarkersSet::MarkersSet(Forms& forms) : Window("Markers Set Up"), forms_(forms) {
  auto* v = new QVBoxLayout(this);

  auto* markers = new Frame("Markers", this);
  auto* mg = new QGridLayout(markers);
  // Pointers to the member pointers, so one loop can create the four marker rows and still fill
  // the named fields Check1..Check8.
  CheckBox** shown[4] = {&Check1, &Check2, &Check3, &Check4};
  CheckBox** refs[4] = {&Check5, &Check6, &Check7, &Check8};
  for (int k = 1; k <= 4; ++k) {
    const std::string n = std::to_string(k);
    *shown[k - 1] = new CheckBox("Marker " + n, markers, "Check to display marker");
    *refs[k - 1] = new CheckBox("Ref", markers,
                                "Check to make marker " + n + " the reference marker and enable delta marker");
    mg->addWidget(*shown[k - 1], k - 1, 0);
    mg->addWidget(*refs[k - 1], k - 1, 1);
  }
  v->addWidget(markers);

  auto* display = new Frame("Display Markers", this);
  auto* dl = new QHBoxLayout(display);
  Option1 = new OptionButton("On", display);
  Option2 = new OptionButton("Off", display);
  dl->addWidget(Option1);
  dl->addWidget(Option2);
  v->addWidget(display);

  auto* active = new Frame("Active Marker", this);
  auto* al = new QHBoxLayout(active);
  // Same pattern as the marker rows: the loop fills Option3..Option6 through their addresses.
  OptionButton** options[4] = {&Option3, &Option4, &Option5, &Option6};
  for (int k = 1; k <= 4; ++k) {
    const std::string n = std::to_string(k);
    *options[k - 1] = new OptionButton("Marker " + n, active, "Check to make marker " + n + " the active marker");
    al->addWidget(*options[k - 1]);
  }
  v->addWidget(active);

  auto* place = new Frame("Place Active Marker", this);
  auto* pl = new QHBoxLayout(place);
  Text1 = new TextBox(place);
  Text1->setToolTip("Enter freq (or time) where active marker will be placed");
  Option13 = new OptionButton("MHz", place);
  Option14 = new OptionButton("ns", place);
  pl->addWidget(Text1);
  pl->addWidget(Option13);
  pl->addWidget(Option14);
  v->addWidget(place);

  auto* current = new Frame("Current active channel", this);
  auto* cl = new QHBoxLayout(current);
  Label2 = new Label("Ch 1, measuring S11", current);
  cl->addWidget(Label2);
  v->addWidget(current);

  Label1 = new Label("Active channel search", this);
  v->addWidget(Label1);
  auto* peak = new Frame("Peak search", this);
  auto* ppl = new QHBoxLayout(peak);
  Command3 = new CommandButton("Find", peak, "Click to place marker at peak");
  Check9 = new CheckBox("-3 dB band", peak, "Check to place MKs 2 & 3 on -3 dB bandwidth");
  Check10 = new CheckBox("-6 dB band", peak, "Check to place MKs 2 & 3 on -6 dB bandwidth");
  for (QWidget* w : std::initializer_list<QWidget*>{Command3, Check9, Check10}) ppl->addWidget(w);
  v->addWidget(peak);
  auto* min = new Frame("Min search", this);
  auto* mnl = new QHBoxLayout(min);
  Command4 = new CommandButton("Find", min, "Click to place marker at minimum");
  Check11 = new CheckBox("+3 dB band", min, "Check to place MKs 2 & 3 on +3 dB bandwidth");
  Check12 = new CheckBox("+6 dB band", min, "Check to place MKs 2 & 3 on +6 dB bandwidth");
  for (QWidget* w : std::initializer_list<QWidget*>{Command4, Check11, Check12}) mnl->addWidget(w);
  v->addWidget(min);

  auto* buttons = new QHBoxLayout();
  Command2 = new CommandButton("Apply", this);
  Command1 = new CommandButton("Exit", this);
  buttons->addWidget(Command2);
  buttons->addWidget(Command1);
  v->addLayout(buttons);

  // Handlers are wired only after every control exists, since RefBox and ActiveOption read the
  // fields; each lambda captures k by value so it passes its own marker number.
  for (int k = 1; k <= 4; ++k) {
    RefBox(k)->Click = [this, k] { RefCheck_Click(k); };
    ActiveOption(k)->Click = [this, k] { ActiveOption_Click(k); };
  }
  Check9->Click = [this] { Check9_Click(); };
  Check10->Click = [this] { Check10_Click(); };
  Check11->Click = [this] { Check11_Click(); };
  Check12->Click = [this] { Check12_Click(); };
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Command4->Click = [this] { Command4_Click(); };
}

// Maps marker k to its control by k - 1, so callers keep k in 1..4.
CheckBox* MarkersSet::ShownBox(int k) const {
  CheckBox* const b[4] = {Check1, Check2, Check3, Check4};
  return b[k - 1];
}
CheckBox* MarkersSet::RefBox(int k) const {
  CheckBox* const b[4] = {Check5, Check6, Check7, Check8};
  return b[k - 1];
}
OptionButton* MarkersSet::ActiveOption(int k) const {
  OptionButton* const b[4] = {Option3, Option4, Option5, Option6};
  return b[k - 1];
}

// Channels is indexed 1..4 and read by each channel's IsActive flag, not by ActiveChannel; one
// active channel in "TD" format switches the position field to nanoseconds.
bool MarkersSet::TimeDomain() const {
  const Display& d = forms_.state.display;
  for (int c = 1; c <= 4; ++c)
    if (IsSet(d.Channels[c].IsActive) && d.Channels[c].Format == "TD") return true;
  return false;
}

// Point p is 1-based, so point 1 shows the start value; only the unit button of the chosen domain
// stays enabled and selected.
void MarkersSet::ShowPosition(int p, bool timeDomain) {
  const Settings& s = forms_.state.settings;
  if (timeDomain) {
    // Example: TdT1 -1 and TdStep 0.25 with p 9 give -1 + 8 x 0.25, shown "1.000".
    Text1->SetText(Format((p - 1) * s.TdStep + s.TdT1, "##0.000"));
    Option14->setEnabled(true);
    Option14->SetValue(true);
    Option13->setEnabled(false);
  } else {
    // StartFreq and FreqStep are in Hz; with 3e6 and 29.97e6, p 11 gives 302.7 MHz, shown
    // "302.7000".
    Text1->SetText(Format(((p - 1) * s.FreqStep + s.StartFreq) / 1000000.0, "###0.0000"));
    Option13->setEnabled(true);
    Option13->SetValue(true);
    Option14->setEnabled(false);
  }
}

// The point of marker k on the active channel's graph.
static std::int16_t ActiveGraphPoint(Forms& forms, int k) {
  // ActiveChannel is 1-based and graph g shows channel g + 1; outside 1..4 the point is 0, as for
  // a marker never placed.
  const int g = forms.state.display.ActiveChannel - 1;
  if (g < 0 || g > 3) return 0;
  return GetMarkerPoint(forms.graph(), g, k - 1);
}

void MarkersSet::Form_Load() {
  Display& d = forms_.state.display;
  // While set, RefCheck_Click does nothing, so a table with two references keeps both boxes
  // ticked.
  LoadingControls = kTrue;
  // Filling the band boxes runs their handlers; the remembered choices stay.
  const Flag p3 = PeakBand3dB, p6 = PeakBand6dB, m3 = MinBand3dB, m6 = MinBand6dB;
  Check9->SetValue(IsSet(p3) ? 1 : 0);
  Check10->SetValue(IsSet(p6) ? 1 : 0);
  Check11->SetValue(IsSet(m3) ? 1 : 0);
  Check12->SetValue(IsSet(m6) ? 1 : 0);
  PeakBand3dB = p3, PeakBand6dB = p6, MinBand3dB = m3, MinBand6dB = m6;

  // Defaults before the table is read: MHz and marker 1; the loop and ShowPosition override them.
  Option13->SetValue(true);
  Option3->SetValue(true);
  // Ref boxes are cleared first because the loop only ticks the references.
  for (int k = 1; k <= 4; ++k) RefBox(k)->SetValue(0);
  if (IsSet(d.MarkersOn)) {
    Option1->SetValue(true);
  } else {
    Option2->SetValue(true);
  }
  const bool td = TimeDomain();
  int p = 0;
  // If several markers are active, the last one wins both the selected option and the shown
  // position; with none, p stays 0 and the field shows one step before the sweep start.
  for (int k = 1; k <= 4; ++k) {
    MarkerRec& m = d.Markers[k];
    if (IsSet(m.IsActive)) {
      ActiveOption(k)->SetValue(true);
      // The table's point for the active marker is refreshed from the active channel's graph, so a
      // drag on the graph shows up here.
      m.Point = ActiveGraphPoint(forms_, k);
      p = m.Point;
    }
    // The box shows the table, as a freshly opened window would.
    ShownBox(k)->SetValue(IsSet(m.Shown) ? 1 : 0);
    if (IsSet(m.IsRef)) RefBox(k)->SetValue(1);
  }
  ShowPosition(p, td);
  LoadingControls = kFalse;
  // Marks the window as filled, so showEvent does not load it again.
  unloaded_ = false;
  update();
}

void MarkersSet::RefCheck_Click(int k) {
  // Only a tick acts, clearing the three other Ref boxes so at most one stays ticked; an untick,
  // including the ones this loop causes, returns at once.
  if (IsSet(LoadingControls) || RefBox(k)->Value() != 1) return;
  for (int j = 1; j <= 4; ++j)
    if (j != k) RefBox(j)->SetValue(0);
}

// Ticking one box of a pair unticks its partner and clears the partner's flag, so each search has
// at most one band chosen; unticking only clears the box's own flag.
void MarkersSet::BandPair(CheckBox* own, CheckBox* partner, Flag& ownFlag, Flag& partnerFlag) {
  if (own->Value() == 1) {
    partner->SetValue(0);
    ownFlag = kTrue;
    partnerFlag = kFalse;
  } else {
    ownFlag = kFalse;
  }
}

void MarkersSet::Check9_Click() { BandPair(Check9, Check10, PeakBand3dB, PeakBand6dB); }
void MarkersSet::Check10_Click() { BandPair(Check10, Check9, PeakBand6dB, PeakBand3dB); }
void MarkersSet::Check11_Click() { BandPair(Check11, Check12, MinBand3dB, MinBand6dB); }
void MarkersSet::Check12_Click() { BandPair(Check12, Check11, MinBand6dB, MinBand3dB); }

void MarkersSet::ActiveOption_Click(int k) {
  // Choosing marker k shows where that marker sits on the active channel's graph and stores that
  // point in the table, without waiting for Apply.
  const bool td = TimeDomain();
  MarkerRec& m = forms_.state.display.Markers[k];
  m.Point = ActiveGraphPoint(forms_, k);
  ShowPosition(m.Point, td);
}

void MarkersSet::Command2_Click() {
  Display& d = forms_.state.display;
  const Settings& s = forms_.state.settings;
  d.MarkersOn = ToFlag(Option1->Value());
  if (!IsSet(d.MarkersOn))
    for (int k = 1; k <= 4; ++k) d.Markers[k].Shown = kFalse;
  const bool freq = Option13->Value();
  // Defaults to marker 1 when no option is selected; with several, the highest-numbered one wins.
  int a = 1;
  for (int k = 1; k <= 4; ++k)
    if (ActiveOption(k)->Value()) a = k;
  // The active marker is always shown and never the reference; the boxes change first, so the
  // loops below copy these values into the table.
  ShownBox(a)->SetValue(1);
  RefBox(a)->SetValue(0);
  for (int k = 1; k <= 4; ++k) d.Markers[k].IsActive = kFalse;

  const double v = Val(Text1->Text());
  // x is the 0-based fractional point: MHz are converted to Hz and measured against StartFreq and
  // FreqStep, ns against TdT1 and TdStep.
  const double x = freq ? (v * 1000000.0 - s.StartFreq) / s.FreqStep : (v - s.TdT1) / s.TdStep;
  // Any typed value gives a sweep point, also one that no step maps.
  const int last = std::max<int>(1, s.NumPoints);
  // Rounds halves up and adds 1 for the 1-based point. Example: 1234.5 MHz with a 3 MHz start and
  // 29.97 MHz step gives x 41.09, point 42; 2.1 ns with a -1 ns start and 0.25 ns step gives x
  // 12.4, point 13. NaN gives point 1; infinities and far values are clamped to 1..NumPoints.
  double pd = std::isnan(x) ? 1.0 : std::floor(x + 0.5) + 1;
  pd = std::clamp(pd, 1.0, static_cast<double>(last));
  const auto p = static_cast<std::int16_t>(pd);
  // Rewrites the field with the value of the snapped point, e.g. 1234.5 becomes "1231.7700".
  ShowPosition(p, !freq);
  d.Markers[a].IsActive = kTrue;
  d.Markers[a].Point = p;
  // IsRef and Shown come from the boxes for all four markers; Shown also needs markers on, so
  // markers off clears every Shown flag.
  for (int k = 1; k <= 4; ++k) d.Markers[k].IsRef = ToFlag(RefBox(k)->Value() == 1);
  for (int k = 1; k <= 4; ++k) d.Markers[k].Shown = ToFlag(ShownBox(k)->Value() == 1 && IsSet(d.MarkersOn));
  // The active marker goes to the typed position at once on every graph; the
  // other markers keep theirs.
  Graph& gr = forms_.graph();
  // Graph markers are 0-based, so marker a is index a - 1; all four graphs get the point,
  // displayed or not.
  for (int g = 0; g <= 3; ++g) gr.GraphMarkers(g, a - 1).Point = p;
  forms_.frontend().RedrawGraphs(true);
}

void MarkersSet::Command1_Click() {
  // The next showEvent refills the window from the state, which drops edits not yet applied.
  unloaded_ = true;
  hide();
}

void MarkersSet::Command3_Click() { PeakSearch(forms_); }
void MarkersSet::Command4_Click() { MinSearch(forms_); }

// A window never filled, or closed since, opens filled from the current state.
void MarkersSet::showEvent(QShowEvent* e) {
  // Cleared before Form_Load, which clears it as well, so the refill runs once per opening.
  if (unloaded_) {
    unloaded_ = false;
    Form_Load();
  }
  Window::showEvent(e);
}

void MarkersSet::closeEvent(QCloseEvent* e) {
  // A close from the title bar counts as Exit: the next opening refills the window.
  unloaded_ = true;
  Window::closeEvent(e);
}

}  // namespace qv
