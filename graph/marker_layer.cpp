/*
 * Draws the marker layer over the graph picture and keeps the marker records in step with the
 * trace buffers. DrawAllMarkers replays each displayed data trace from its PX/PY cache and adds
 * the sweep tick. It then draws every shown marker through DrawMarkerSymbol, which copies the
 * trace's values and pixels into the record and stores the label place that OpenAdjustMarkers
 * hit-tests. Last come the readouts and panel of the active graph and the limit-failure glyphs.
 * The readout texts come from plain functions of the records, and the symbol and glyph routines
 * finish by setting the pen from graph 0's data trace.
 */
#include "graph/marker_layer.h"

#include <memory>
#include <string>
#include <vector>

#include "forms/forms.h"
#include "graph/graph_boxes.h"
#include "graph/graph_frame.h"
#include "graph/graph_records.h"
#include "graph/marker_readouts.h"
#include "graph/trace_buffers.h"
#include "link/complex_math.h"
#include "platform/canvas.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

int Px(double v) { return static_cast<int>(RoundHalfEven(v)); }

// The x of a marker's point: MHz on a frequency axis, ns on a time axis.
double MarkerX(const GraphSetupRec& g, const GraphMarkerRec& r) {
  // Point 1 is the first point, so Point - 1 steps are added. For example, TStart -5, TStep 0.5
  // and point 3 give -4 ns; XStart 3e6, XStep 29.97e6 and point 11 give 302.7 MHz.
  if (IsSet(g.TimeAxis)) return g.TStart + static_cast<float>(r.Point - 1) * g.TStep;
  return (g.XStart + (r.Point - 1) * g.XStep) / 1e6;
}

// Resistance and reactance (ohms) of the reflection coefficient a marker holds.
void MarkerImpedance(float z0, const GraphMarkerRec& r, double& R, double& X) {
  double zr = 0, zi = 0;
  // Z = Z0 (1 + Γ) / (1 − Γ). With Z0 = 50, Γ = 0 gives 50 Ω and Γ = 0.2 gives 50 × 1.2 / 0.8 = 75
  // Ω. Γ = j gives (1 + j)/(1 − j) = j, so R = 0 and X = 50 Ω.
  ComplexDiv(1 + r.Re, r.Im, 1 - r.Re, -r.Im, zr, zi);
  R = z0 * zr;
  X = z0 * zi;
}

// The sweep point reached on a channel by the running sweep, when the sweep
// of its parameter is the one the applied calibration runs.
bool SweepTick(const State& st, const std::string& param, int& k) {
  // The checks run in order, and a later match overrides an earlier one: with the 12-term
  // calibration on, any parameter uses PointsDoneAll. k stays 1 when nothing matches.
  bool tick = false;
  k = 1;
  if (IsSet(st.cal.CalS21On) && param == "S21") tick = true, k = st.run.PointsDoneS21;
  if (IsSet(st.cal.CalS11On) && param == "S11") tick = true, k = st.run.PointsDoneS11;
  if (IsSet(st.cal.CalS11S21On) && (param == "S11" || param == "S21")) tick = true, k = st.run.PointsDoneAll;
  if (IsSet(st.cal.Cal12TermOn)) tick = true, k = st.run.PointsDoneAll;
  return tick;
}

// The inclusive index range of the trace buffer arrays, 0..kMaxPoints.
bool InBuffer(int point) { return point >= 0 && point <= kMaxPoints; }

struct GlyphPoint {
  double u, v;
};
// Glyph outline in stroke order, in units that DrawGammaGlyph scales: u by three quarters of the
// width of "F", v by minus a quarter of its height, so positive v points up the screen.
constexpr GlyphPoint kGamma[29] = {
    {-3.5, 7.5}, {-2, 6.7},    {-0.8, 5.6},  {0, 4.3},    {0.7, 3.3},    {1, 2.3},     {1.3, 1},   {1.5, 0},
    {1.4, -1},   {1.3, -2},    {1, -2.9},    {0.5, -3.7}, {0, -4},       {-1, -4.5},   {-1.5, -4.6}, {-2, -4.5},
    {-2.5, -4.2}, {-3, -3.3},  {-3.1, -2.8}, {-3.05, -1.8}, {-3, -1},    {-2.6, 0},    {-2.3, 1},  {-1.9, 2},
    {-1.4, 3},   {-0.9, 4},    {0, 5.3},     {1, 6.9},    {1.9, 8}};

}  // namespace

// 101 points give 51, 51 give 26 and 1024 give 513: the middle of an odd sweep, or the upper of
// the two middles of an even one.
std::int16_t MiddlePoint(int numPoints) { return static_cast<std::int16_t>(numPoints / 2 + 1); }

void UpdateMarker(Forms& forms, int graph, int slot, int point, int state, int marker) {
  Graph& gr = forms.graph();
  GraphMarkerRec& r = gr.GraphMarkers(graph, marker);
  const int numPoints = forms.state.settings.NumPoints;
  if (slot == -1) slot = r.Slot;
  // A kept point of 0 (never placed) or beyond the current NumPoints, such as 300 of 101, becomes
  // the middle point 51. A point the caller gives is used as it is, except 0, and is not checked
  // against NumPoints.
  if (point == -1) {
    point = r.Point;
    if (point == 0 || point > numPoints) point = MiddlePoint(numPoints);
  } else if (point == 0) {
    point = MiddlePoint(numPoints);
  }
  // The record is written before the bounds check, so an out-of-buffer point still changes number,
  // state, slot and point.
  r.Number = static_cast<std::int16_t>(marker + 1);
  r.State = static_cast<std::int16_t>(state);
  r.Slot = static_cast<std::int16_t>(slot);
  r.Point = static_cast<std::int16_t>(point);
  // A point outside the buffers (only a caller's mistake) keeps the old
  // pixel and values rather than reading past the arrays.
  if (!InBuffer(point)) return;
  // The marker's slot picks the buffer, so a marker on the memory trace reads memory values and
  // pixels.
  const TraceRec& t = gr.TraceBuf(graph, slot);
  r.PixelX = t.PX[point];
  r.PixelY = t.PY[point];
  r.Re = t.V1[point];
  r.Im = t.V2[point];
}

void DrawMarkerSymbol(Forms& forms, Canvas& dc, int graph, int marker) {
  Graph& gr = forms.graph();
  GraphMarkerRec& r = gr.GraphMarkers(graph, marker);
  const TraceRec& b = gr.TraceBuf(graph, r.Slot);
  // A fixed reference (4) keeps the pixel and values it held, so its symbol and readouts stay put
  // while the trace moves; every other state follows its trace point.
  if (r.State < 4 && InBuffer(r.Point)) {
    r.PixelX = b.PX[r.Point];
    r.PixelY = b.PY[r.Point];
    r.Re = b.V1[r.Point];
    r.Im = b.V2[r.Point];
  }
  dc.pen.ForeColor = b.Color;
  dc.pen.DrawStyle = b.DrawStyle;
  dc.pen.DrawWidth = 1;

  const std::string label = Str(r.Number);
  // Everything is placed in label widths tw and heights th around the point; screen y grows
  // downwards, so y minus something is above the point.
  const double tw = dc.TextWidth(label), th = dc.TextHeight(label);
  const double x = r.PixelX, y = r.PixelY;
  const double top = gr.GraphSetup[graph].Top;
  const int ix = r.PixelX, iy = r.PixelY;
  const auto stem = [&](double endY) { dc.Line(ix, iy, ix, Px(endY)); };
  const auto bar = [&](double barY) { dc.Line(Px(x + 0.5 * tw), Px(barY), Px(x - 0.5 * tw), Px(barY)); };
  const auto triangle = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    dc.MoveTo(Px(x1), Px(y1));
    dc.LineTo(Px(x2), Px(y2));
    dc.LineTo(Px(x3), Px(y3));
    dc.LineTo(Px(x1), Px(y1));
  };

  // A state outside 1..4 draws nothing and keeps the stored label place.
  double labelY = r.LabelY;
  // Each state goes above the point when the label clears the graph's Top, otherwise below. States
  // 1 and 2 need 2 heights; states 3 and 4 need 2.5 for the triangle or double bar. Example with
  // th = 16, Top 100, y = 130: 130 − 32 = 98 is not above 100, so a state-1 symbol goes below,
  // with its label centre at 130 + 1.5 × 16 = 154.
  switch (r.State) {
    case 1:
      if (y - 2 * th > top) {
        stem(y - th);
        dc.Print(x - 0.6 * tw, y - 1.9 * th, label);
        labelY = y - 1.4 * th;
      } else {
        stem(y + th);
        dc.Print(x - 0.6 * tw, y + th, label);
        labelY = y + 1.5 * th;
      }
      break;
    case 2:
      if (y - 2 * th > top) {
        stem(y - 0.8 * th);
        dc.Rectangle(Px(x - 0.5 * tw), Px(y - 1.9 * th), Px(x + 0.8 * tw), Px(y - 0.75 * th));
        dc.Print(x - 0.6 * tw, y - 1.8 * th, label);
        labelY = y - 1.3 * th;
      } else {
        stem(y + 0.8 * th);
        dc.Rectangle(Px(x - 0.6 * tw), Px(y + 0.9 * th), Px(x + 0.7 * tw), Px(y + 1.8 * th));
        dc.Print(x - 0.6 * tw, y + 0.8 * th, label);
        labelY = y + 1.3 * th;
      }
      break;
    case 3:
      if (y - 2.5 * th > top) {
        stem(y - 0.8 * th);
        triangle(x + 0.5 * tw, y - 1.9 * th, x - 0.5 * tw, y - 1.9 * th, x, y - 2.5 * th);
        dc.Print(x - 0.6 * tw, y - 1.8 * th, label);
        labelY = y - 1.3 * th;
      } else {
        stem(y + 0.8 * th);
        triangle(x + 0.5 * tw, y + 2.5 * th, x - 0.5 * tw, y + 2.5 * th, x, y + 1.9 * th);
        dc.Print(x - 0.7 * tw, y + 0.9 * th, label);
        labelY = y + 1.4 * th;
      }
      break;
    case 4:
      if (y - 2.5 * th > top) {
        stem(y - 0.8 * th);
        bar(y - 1.9 * th);
        bar(y - 2.1 * th);
        dc.Print(x - 0.6 * tw, y - 1.8 * th, label);
        labelY = y - 1.3 * th;
      } else {
        stem(y + 0.8 * th);
        bar(y + 2.2 * th);
        bar(y + 2 * th);
        dc.Print(x - 0.7 * tw, y + 0.9 * th, label);
        labelY = y + 1.4 * th;
      }
      break;
    default:
      break;
  }
  // LabelY is the label centre that the right-press hit test compares within 10 pixels.
  r.LabelY = Px(labelY);
  // Leaves graph 0's data pen set, whichever trace the symbol used.
  SetPenFromTrace(dc, gr.TraceBuf(0, kDataSlot));
}

ReadoutTexts MarkerReadoutTexts(const GraphSetupRec& g, const GraphMarkerRec& r, float systemZ0) {
  double value = r.Re, reactance = 0;
  // On a Polar (Smith) graph the reflection coefficient becomes R and X. On other graphs the value
  // is Re and the third text is 0.000.
  if (IsSet(g.Polar)) MarkerImpedance(systemZ0, r, value, reactance);
  return {Format(MarkerX(g, r), "###0.0000"), Format(value, "#0.000"), Format(reactance, "#0.000")};
}

ReadoutTexts DeltaReadoutTexts(const GraphSetupRec& g, const GraphMarkerRec& reference,
                               const GraphMarkerRec& active, float systemZ0) {
  // Active minus reference in the graph's x unit. For example, Re −4 at point 1 and 2 at point 11,
  // with XStep 29.97e6, give 299.7000 and 6.000.
  const double dx = MarkerX(g, active) - MarkerX(g, reference);
  double dv = active.Re - reference.Re, dX = 0;
  if (IsSet(g.Polar)) {
    double Rr = 0, Xr = 0, Ra = 0, Xa = 0;
    MarkerImpedance(systemZ0, reference, Rr, Xr);
    MarkerImpedance(systemZ0, active, Ra, Xa);
    dv = Ra - Rr;
    dX = Xa - Xr;
  }
  return {Format(dx, "###0.0000"), Format(dv, "#0.000"), Format(dX, "#0.000")};
}

namespace {
void PrintReadout(Forms& forms, Canvas& dc, const GraphSetupRec& g, int line, const ReadoutTexts& t) {
  const auto block = static_cast<std::int16_t>(line);
  PrintMarkerFreqLine(forms, dc, block, t.x, g.TimeAxis);
  PrintMarkerImpedanceLine(forms, dc, block, t.first, t.second, g.Units, g.Polar);
}

// The readouts of a graph's markers (the delta first, when there is a
// reference) and the panel's header lines.
void DrawPanel(Forms& forms, Canvas& dc, int graph, int reference, int active) {
  Graph& gr = forms.graph();
  const State& st = forms.state;
  const int first = reference >= 0 ? 1 : 0;
  if (reference >= 0) PolarDeltaReadout(forms, dc, graph, reference, active);
  for (int m = 0; m <= 3; ++m) {
    if (gr.GraphMarkers(graph, m).State > 0) PolarMarkerReadout(forms, dc, graph, m, m + first);
  }
  // RefPlaneLength × 1000 is shown in mm; for example 0.0125 shows as 12.50 mm.
  PrintPanelLines(forms, dc, "Graph " + CStr(graph + 1) + " " + st.display.Channels[graph + 1].Param, "Ref Plane",
                  FormatSingle(st.settings.RefPlaneLength * 1000, "###0.00") + " mm");
}
}  // namespace

void PolarMarkerReadout(Forms& forms, Canvas& dc, int graph, int marker, int line) {
  const Graph& gr = forms.graph();
  const GraphSetupRec& g = gr.GraphSetup[graph];
  PrintReadout(forms, dc, g, line,
               MarkerReadoutTexts(g, gr.GraphMarkers(graph, marker), forms.state.settings.SystemZ0));
}

void PolarDeltaReadout(Forms& forms, Canvas& dc, int graph, int reference, int active) {
  const Graph& gr = forms.graph();
  const GraphSetupRec& g = gr.GraphSetup[graph];
  PrintReadout(forms, dc, g, 0,
               DeltaReadoutTexts(g, gr.GraphMarkers(graph, reference), gr.GraphMarkers(graph, active),
                                 forms.state.settings.SystemZ0));
}

void DrawGammaGlyph(Forms& forms, Canvas& dc, int graph, int point) {
  const std::string& layout = forms.state.display.ChannelLayout;
  // The layout decides: "one" allows graph 0, "one-two" graphs 0 and 1, "three-four" graphs 2 and
  // 3, and any other layout any graph. Whether the graph is Displayed is not checked.
  if (layout == "one" && graph > 0) return;
  if (layout == "one-two" && graph > 1) return;
  if (layout == "three-four" && graph < 2) return;
  if (!InBuffer(point)) return;
  Graph& gr = forms.graph();
  const TraceRec& data = gr.TraceBuf(graph, kDataSlot);
  const int px = data.PX[point], py = data.PY[point];
  // Colour values keep red in the low byte.
  dc.pen.ForeColor = 0x0000FF;  // red
  dc.pen.DrawStyle = data.DrawStyle;
  dc.pen.DrawWidth = 1;
  const double ux = 0.75 * dc.TextWidth("F"), vy = -0.25 * dc.TextHeight("F");
  const auto at = [&](const GlyphPoint& p, int& x, int& y) {
    x = px + static_cast<int>(Int(ux * p.u));
    y = py + static_cast<int>(Int(vy * p.v));
  };
  // One stroke through the glyph's points: the same lines as drawing each
  // from its point to the next, as one primitive rather than 28.
  std::int32_t xs[29], ys[29];
  for (int i = 0; i < 29; ++i) {
    int x = 0, y = 0;
    at(kGamma[i], x, y);
    xs[i] = x, ys[i] = y;
  }
  dc.Polyline(xs, ys, 29);
  SetPenFromTrace(dc, gr.TraceBuf(0, kDataSlot));
}

void DrawAllMarkers(Forms& forms, Canvas& dc) {
  Graph& gr = forms.graph();
  const State& st = forms.state;
  const int numPoints = st.settings.NumPoints;

  // Data traces with the data pen left set, and the tick of the running sweep.
  for (int g = 0; g <= 3; ++g) {
    const TraceRec& t = gr.TraceBuf(g, kDataSlot);
    if (!IsSet(gr.GraphSetup[g].Displayed) || !IsSet(t.Visible)) continue;
    // The trace is replayed from its cached pixels, not from its values.
    DrawCachedPolyline(dc, t, t.NumPoints);
    int k = 1;
    // The tick marks point k only while k < NumPoints, so a finished sweep (101 of 101) shows
    // none. It rises half the height of "I" from the trace point.
    if (SweepTick(st, st.display.Channels[g + 1].Param, k) && k < numPoints && InBuffer(k)) {
      dc.Line(t.PX[k], t.PY[k], t.PX[k], Px(t.PY[k] - 0.5 * dc.TextHeight("I")));
    }
  }

  // Symbols; the reference and active markers of each graph for its readouts.
  CheckedArray<int, 0, 3> reference, active;
  for (int g = 0; g <= 3; ++g) {
    // A reference of −1 means none. active defaults to index 0, so a reference with no state-2
    // marker is compared with marker 1. When there are several of either, the last in marker order
    // wins.
    reference[g] = -1;
    active[g] = 0;
    if (!IsSet(gr.GraphSetup[g].Displayed)) continue;
    for (int m = 0; m <= 3; ++m) {
      const int state = gr.GraphMarkers(g, m).State;
      if (state <= 0) continue;
      // Symbols are drawn on every displayed graph, active or not.
      DrawMarkerSymbol(forms, dc, g, m);
      if (state == 3 || state == 4) reference[g] = m;
      if (state == 2) active[g] = m;
    }
  }

  // Readouts and the panel of the active graph, when it shows any marker.
  for (int g = 0; g <= 3; ++g) {
    const GraphSetupRec& setup = gr.GraphSetup[g];
    // Only a displayed, active graph showing at least one marker gets readouts and the panel.
    if (!IsSet(setup.Displayed) || !IsSet(setup.IsActive)) continue;
    bool anyShown = false;
    for (int m = 0; m <= 3; ++m) anyShown = anyShown || gr.GraphMarkers(g, m).State > 0;
    if (anyShown) DrawPanel(forms, dc, g, reference[g], active[g]);
  }

  // Failure marks of the limit test.
  const LimitTestResult& lr = st.display.LimitResult;
  if (IsSet(st.display.LimitsEnabled) && IsSet(st.display.LimitAlarm) && IsSet(lr.Failed)) {
    for (int ch = 1; ch <= 4; ++ch) {
      // Channel ch is shown on graph ch − 1.
      if (IsSet(lr.ChanFail[ch])) DrawGammaGlyph(forms, dc, ch - 1, lr.FailPoint[ch]);
    }
  }
}

}  // namespace qv
