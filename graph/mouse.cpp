/*
 * Handles the mouse on the graph picture through shared fields of Graph. SelectGraphAtPoint
 * hit-tests marker labels on the displayed graphs and arms a drag by setting MarkerDragActive and
 * DragGraph (both 1-based, 0 for none). When the hit graph's channel is not active, it switches to
 * that channel. DragMarker turns each move into a point, puts it on the same marker of all four
 * graphs, redraws the markers and refills the markers window; EndMarkerDrag disarms the drag.
 * LastMouseCoord holds the previous x for the relative steps on a Smith chart.
 */
#include "graph/mouse.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/graph_records.h"
#include "graph/graph_windows.h"
#include "graph/marker_layer.h"
#include "link/frontend.h"
#include "link/state.h"
#include "platform/legacy_format.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"

namespace qv {

namespace {

// Strict comparison: a hit needs both |dx| and |dy| of at most 9 pixels.
constexpr int kHitReach = 10;  // pixels either way, strictly less

// A 32-bit point as the 16-bit marker field holds it.
std::int16_t ToPoint(double p) {
  // Clamped before the cast because converting a double outside the int16 range is undefined; NaN
  // becomes the first point.
  if (std::isnan(p)) return 1;
  return static_cast<std::int16_t>(std::clamp(p, -32768.0, 32767.0));
}

// Makes channel `ch` the active one with its reference plane in the
// enhancement window.
void ActivateChannel(Forms& forms, int ch) {
  Display& d = forms.state.display;
  Settings& s = forms.state.settings;
  for (int c = 1; c <= 4; ++c) d.Channels[c].IsActive = kFalse;
  d.Channels[ch].IsActive = kTrue;
  double length = 0, delay = 0;
  const std::string& param = d.Channels[ch].Param;
  // A parameter other than the four S names leaves length and delay at 0.
  if (param == "S11") {
    length = s.S11RefLength, delay = s.S11RefDelay;
  } else if (param == "S21") {
    length = s.S21RefLength, delay = s.S21RefDelay;
  } else if (param == "S12") {
    length = s.S12RefLength, delay = s.S12RefDelay;
  } else if (param == "S22") {
    length = s.S22RefLength, delay = s.S22RefDelay;
  }
  EnhancePara& e = forms.enhancePara();
  e.ListRefPlaneInput->SetListIndex(1);  // "mm"
  // The length times 1000 goes in under the "mm" unit, e.g. 0.0125 gives "12.500".
  e.TimeInput->SetText(Format(length * 1000, "###0.000"));
  s.RefPlaneLength = static_cast<float>(length);
  s.RefPlaneDelay = static_cast<float>(delay);
}

}  // namespace

std::int16_t GetMarkerPoint(const Graph& gr, int graph, int marker) { return gr.GraphMarkers(graph, marker).Point; }

void SelectGraphAtPoint(Forms& forms, std::int16_t x, std::int16_t y) {
  Graph& gr = forms.graph();
  gr.MarkerDragActive = 0;
  // Scanned in graph order, then marker order, so the last hit wins: the highest graph, then the
  // highest marker.
  for (int g = 0; g <= 3; ++g) {
    if (!IsSet(gr.GraphSetup[g].Displayed)) continue;
    for (int m = 0; m <= 3; ++m) {
      const GraphMarkerRec& mk = gr.GraphMarkers(g, m);
      // Only states 1..3 can be dragged; 0 and any other value, such as 4, are skipped.
      if (mk.State < 1 || mk.State > 3) continue;  // a fixed reference stays put
      if (std::abs(y - mk.LabelY) < kHitReach && std::abs(x - mk.PixelX) < kHitReach) {
        gr.MarkerDragActive = static_cast<std::int16_t>(m + 1);
        gr.DragGraph = static_cast<std::int16_t>(g + 1);
        // Starting x for the relative steps that MarkerPointFromMouse takes on a Smith chart.
        gr.LastMouseCoord = x;
      }
    }
  }
  Display& d = forms.state.display;
  // Channels is indexed by DragGraph because graph g + 1 shows channel g + 1; with no hit, the
  // short-circuit keeps the stale DragGraph from being read.
  if (gr.MarkerDragActive == 0 || IsSet(d.Channels[gr.DragGraph].IsActive)) {
    SetMeasuringCaption(forms);
    return;
  }
  ActivateChannel(forms, gr.DragGraph);
  d.ActiveChannel = gr.DragGraph;
  // Switching the channel leaves the drag armed.
  forms.displayPara().ActChSel->SetListIndex(gr.DragGraph - 1);
  forms.frontend().RedrawGraphs(true);
  SetMeasuringCaption(forms);
}

void MarkerPointFromMouse(Graph& gr, std::int16_t x, int graph, int marker, std::int32_t& point) {
  const GraphSetupRec& g = gr.GraphSetup[graph];
  const int n = g.NumPoints;
  if (!IsSet(g.Polar)) {
    // Pixels per step across the box width; e.g. Left 100, Right 600 and 101 points give 5.
    const float s = n > 1 ? static_cast<float>(g.Right - g.Left) / static_cast<float>(n - 1) : 0.0f;
    // A graph without two points or without width has only its first point.
    point = s > 0 ? static_cast<std::int32_t>(RoundHalfEven((x - g.Left) / static_cast<double>(s) + 1)) : 1;
    return;
  }
  // On a Smith chart the box height over the steps gives pixels per step, and only horizontal
  // motion since the last call moves the marker; 400 px over 100 steps is 4, so 8 pixels right add
  // 2 points.
  const float s = n > 1 ? static_cast<float>(g.Bottom - g.Top) / static_cast<float>(n - 1) : 0.0f;
  const double current = gr.GraphMarkers(graph, marker).Point;
  point = s > 0 ? static_cast<std::int32_t>(RoundHalfEven((x - gr.LastMouseCoord) / static_cast<double>(s) + current))
                : static_cast<std::int32_t>(current);
  // Only the polar branch updates the last coordinate; the rectangular branch is absolute.
  gr.LastMouseCoord = x;
}

void DragMarker(Forms& forms, std::int16_t x, std::int16_t) {
  Graph& gr = forms.graph();
  if (gr.MarkerDragActive == 0) return;
  const int m = gr.MarkerDragActive - 1;
  std::int32_t p = 0;
  MarkerPointFromMouse(gr, x, gr.DragGraph - 1, m, p);
  // The upper bound is the plotted point count, not the graph's NumPoints; each point is kept in
  // 1..last.
  const std::int16_t last = ToPoint(gr.PlotPointCount);
  for (int g = 0; g <= 3; ++g) {
    std::int16_t pt = ToPoint(p);
    if (pt > last) pt = last;
    if (pt < 1) pt = 1;
    gr.GraphMarkers(g, m).Point = pt;
  }
  PictureBox& pic = *forms.form1().PicGraph;
  pic.Cls();
  {
    auto dc = pic.Draw();
    DrawAllMarkers(forms, *dc);
  }
  pic.Refresh();
  // Refills the markers window so its position field follows the drag; this also rewrites the
  // table's point for the active marker.
  forms.markersSet().Form_Load();
}

void EndMarkerDrag(Forms& forms) {
  Graph& gr = forms.graph();
  // From here on DragMarker returns at once until the next press picks a marker.
  gr.MarkerDragActive = 0;
  gr.AdjustHitMarker = 0;
  gr.DragGraph = 0;
}

}  // namespace qv
