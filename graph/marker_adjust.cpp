/*
 * Runs the "Trace Markers" window. A right press near a marker label on an active graph fills the
 * window's four rows from that graph's markers, and the buttons then edit the shared marker
 * records in the Graph state. OpenAdjustMarkers stores the hit graph in AdjustGraph when it shows
 * the window. ApplyAdjustedMarkers and ToggleMarkerTrace act only while AdjustGraph is 1..4, and
 * closing the window sets it back to 0. Fix and Close redraw the marker layer; Apply and the trace
 * buttons change only the records until the next redraw.
 */
#include "graph/marker_adjust.h"

#include <QGridLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/graph_records.h"
#include "graph/marker_layer.h"
#include "link/state.h"
#include "platform/legacy_format.h"

namespace qv {

AdjMarkers::AdjMarkers(Forms& forms) : Window("Trace Markers"), forms_(forms) {
  auto* v = new QVBoxLayout(this);
  MarkFreq = new Frame("Adjust Markers", this);
  auto* g = new QGridLayout(MarkFreq);
  Label5 = new Label("Mode", MarkFreq);
  Label6 = new Label("Trace", MarkFreq);
  Label7 = new Label("Freq (MHz)", MarkFreq);
  g->addWidget(Label5, 0, 1);
  g->addWidget(Label6, 0, 2);
  g->addWidget(Label7, 0, 3);
  Label** rows[4] = {&Label1, &Label2, &Label3, &Label4};
  TextBox** vals[4] = {&Mk1Val, &Mk2Val, &Mk3Val, &Mk4Val};
  CommandButton** traces[4] = {&Mk1Trace, &Mk2Trace, &Mk3Trace, &Mk4Trace};
  CommandButton** fixes[4] = {&FixMk1, &FixMk2, &FixMk3, &FixMk4};
  // Row m + 1 holds marker m + 1, under the header row. Every Fix button runs the same toggle,
  // which swaps all references at once; each trace button passes its own row index.
  for (int m = 0; m <= 3; ++m) {
    *rows[m] = new Label("Marker " + std::to_string(m + 1), MarkFreq);
    *fixes[m] = new CommandButton("Fix", MarkFreq, "Click to fix marker");
    *traces[m] = new CommandButton("Memory", MarkFreq, "Click to move marker between memory and live trace");
    *vals[m] = new TextBox(MarkFreq);
    g->addWidget(*rows[m], m + 1, 0);
    g->addWidget(*fixes[m], m + 1, 1);
    g->addWidget(*traces[m], m + 1, 2);
    g->addWidget(*vals[m], m + 1, 3);
    (*fixes[m])->Click = [this] { ToggleMarkerFix(forms_); };
    (*traces[m])->Click = [this, m] { ToggleMarkerTrace(forms_, m); };
  }
  v->addWidget(MarkFreq);
  Command2 = new CommandButton("Apply Freq", this, "Click to move marker to set frequency");
  Command1 = new CommandButton("Close Window", this, "Click to exit");
  v->addWidget(Command2);
  v->addWidget(Command1);
  Command2->Click = [this] { ApplyAdjustedMarkers(forms_); };
  Command1->Click = [this] { Command1_Click(); };
}

// Each accessor indexes a four-entry array, so m must be 0..3.
TextBox* AdjMarkers::MkVal(int m) const {
  TextBox* const b[4] = {Mk1Val, Mk2Val, Mk3Val, Mk4Val};
  return b[m];
}
CommandButton* AdjMarkers::MkTrace(int m) const {
  CommandButton* const b[4] = {Mk1Trace, Mk2Trace, Mk3Trace, Mk4Trace};
  return b[m];
}
CommandButton* AdjMarkers::FixMk(int m) const {
  CommandButton* const b[4] = {FixMk1, FixMk2, FixMk3, FixMk4};
  return b[m];
}

namespace {

// The marker layer drawn again, over the picture as it is or (clear) over its
// background.
void RedrawMarkerLayer(Forms& forms, bool clear) {
  // Cls gives back the background before drawing, because the marker layer never clears; without
  // it, earlier symbols would stay under the new ones.
  PictureBox& pic = *forms.form1().PicGraph;
  if (clear) pic.Cls();
  {
    // The canvas from Draw lives only in this block, so it is released before Refresh shows the
    // picture.
    auto dc = pic.Draw();
    DrawAllMarkers(forms, *dc);
  }
  pic.Refresh();
}

}  // namespace

void AdjMarkers::Command1_Click() {
  // With AdjustGraph at 0, Apply Freq and the trace buttons do nothing until a right press opens
  // the window again.
  ResetMarkerAdjustState(forms_);
  hide();
  RedrawMarkerLayer(forms_, true);
}

void OpenAdjustMarkers(Forms& forms, float& x, float& y) {
  Graph& gr = forms.graph();
  if (!IsSet(gr.MarkerPanelShown)) return;
  gr.AdjustHitMarker = 0;
  for (int g = 0; g <= 3; ++g) {
    const GraphSetupRec& setup = gr.GraphSetup[g];
    if (!IsSet(setup.Displayed) || !IsSet(setup.IsActive)) continue;
    for (int m = 0; m <= 3; ++m) {
      const GraphMarkerRec& mk = gr.GraphMarkers(g, m);
      if (mk.State <= 0) continue;
      // The hit test is against the label centre (LabelY, stored by DrawMarkerSymbol), not the
      // trace point, within 10 pixels each way. When several labels are in reach, the last one in
      // graph-then-marker order wins.
      if (std::fabs(x - mk.PixelX) < 10 && std::fabs(y - mk.LabelY) < 10) {
        gr.AdjustHitMarker = static_cast<std::int16_t>(m + 1);
        gr.DragGraph = static_cast<std::int16_t>(g + 1);
        gr.LastMouseCoord = static_cast<std::int32_t>(RoundHalfEven(x));
      }
    }
  }
  if (gr.AdjustHitMarker == 0) return;

  AdjMarkers& w = forms.adjMarkers();
  const int g = gr.DragGraph - 1;
  const GraphSetupRec& setup = gr.GraphSetup[g];
  for (int m = 0; m <= 3; ++m) {
    w.MkVal(m)->setEnabled(true);
    w.MkVal(m)->SetText("");
    w.FixMk(m)->setEnabled(false);
    w.MkTrace(m)->setEnabled(true);
  }
  for (int m = 0; m <= 3; ++m) {
    const GraphMarkerRec& mk = gr.GraphMarkers(g, m);
    if (mk.State == 0) {
      w.MkVal(m)->setEnabled(false);
      w.MkTrace(m)->setEnabled(false);
    }
    // Only a delta reference (3) or a fixed reference (4) can be toggled.
    if (mk.State == 3 || mk.State == 4) w.FixMk(m)->setEnabled(true);
    if (mk.State >= 1) {
      // Shows the point as MHz. For example, XStart 3e6, XStep 29.97e6 and point 11 give 3e6 + 10
      // × 29.97e6 = 302.7e6 Hz, shown as 302.70000.
      w.MkVal(m)->SetText(Format(((mk.Point - 1) * setup.XStep + setup.XStart) / 1e6, "###0.00000"));
      w.MkTrace(m)->setText(mk.Slot != 0 ? "Memory" : "Data");
    }
  }
  // AdjustGraph is set only when the window opens. A press while it is shown refills the rows from
  // the newly hit graph, but Apply and the trace buttons keep the graph the window was opened for.
  if (!w.isVisible()) {
    gr.AdjustGraph = gr.DragGraph;
    w.ShowModeless();
  }
}

void ApplyAdjustedMarkers(Forms& forms) {
  Graph& gr = forms.graph();
  const int graph = gr.AdjustGraph;
  if (graph < 1 || graph > 4) return;
  const GraphSetupRec& setup = gr.GraphSetup[graph - 1];
  const double x0 = setup.XStart, dx = setup.XStep;
  // At least 1, so the clamp below has a valid range even for an empty plan.
  const double n = std::max<int>(1, setup.NumPoints);
  AdjMarkers& w = forms.adjMarkers();
  for (int m = 0; m <= 3; ++m) {
    // MHz to Hz. Any value not above zero, NaN included, leaves that marker where it is.
    const double f = Val(w.MkVal(m)->Text()) * 1e6;
    if (!(f > 0)) continue;
    // The nearest point, halfway going up; anything beyond the plan (or a
    // step that maps nothing) ends on its first or last point.
    double p = std::floor((f - x0) / dx + 1.5);
    // Worked example with XStart 3e6 and XStep 29.97e6: 302.7 MHz gives floor(10 + 1.5) = 11, and
    // 317.685 MHz, exactly halfway, gives floor(10.5 + 1.5) = 12. With a zero step, f equal to
    // XStart gives 0/0 = NaN, which becomes point 1.
    if (std::isnan(p)) p = 1;
    p = std::clamp(p, 1.0, n);
    // Row m moves marker m on every graph, converted with the adjusted graph's axis. Markers that
    // are off (0) or fixed references (4) are not touched.
    for (int k = 0; k <= 3; ++k) {
      GraphMarkerRec& mk = gr.GraphMarkers(k, m);
      if (mk.State >= 1 && mk.State <= 3) mk.Point = static_cast<std::int16_t>(p);
    }
  }
}

// The clicked row does not matter: every delta reference on every graph becomes fixed, and every
// fixed one becomes a delta reference.
void ToggleMarkerFix(Forms& forms) {
  Graph& gr = forms.graph();
  AdjMarkers& w = forms.adjMarkers();
  for (int m = 0; m <= 3; ++m) {
    for (int g = 0; g <= 3; ++g) {
      GraphMarkerRec& mk = gr.GraphMarkers(g, m);
      if (mk.State == 3) {
        mk.State = 4;
      } else if (mk.State == 4) {
        mk.State = 3;
      }
      // A row's caption follows the last graph, in order, whose marker m is a reference; rows with
      // no reference keep their caption.
      if (mk.State == 3) w.FixMk(m)->setText("Fix");
      if (mk.State == 4) w.FixMk(m)->setText("UnFix");
    }
  }
  RedrawMarkerLayer(forms, false);
}

void ToggleMarkerTrace(Forms& forms, int m) {
  Graph& gr = forms.graph();
  const int graph = gr.AdjustGraph;
  // The memory trace must be shown and stored for the channel. graph is 1-based here, so
  // Channels[graph] is the channel that graph shows.
  if (!forms.form1().DisplayMem_Data->Value() || graph < 1 || graph > 4) return;
  if (!IsSet(forms.state.display.Channels[graph].MemoryStored)) return;
  GraphMarkerRec& mk = gr.GraphMarkers(graph - 1, m);
  AdjMarkers& w = forms.adjMarkers();
  // Slots 0 and 1 swap, and the button then names the new slot. A marker on a limit slot (2 or 3)
  // is left as it is.
  if (mk.Slot == 1) {
    w.MkTrace(m)->setText("Data");
    mk.Slot = 0;
  } else if (mk.Slot == 0) {
    w.MkTrace(m)->setText("Memory");
    mk.Slot = 1;
  }
}

void ResetMarkerAdjustState(Forms& forms) { forms.graph().AdjustGraph = 0; }

void ResetMarkerTraces(Forms& forms) {
  Graph& gr = forms.graph();
  for (int g = 0; g <= 3; ++g)
    for (int m = 0; m <= 3; ++m) gr.GraphMarkers(g, m).Slot = 0;
  AdjMarkers& w = forms.adjMarkers();
  for (int m = 0; m <= 3; ++m) w.MkTrace(m)->setText("Data");
}

}  // namespace qv
