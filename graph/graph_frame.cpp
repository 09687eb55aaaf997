/*
 * Draws the empty frame of one graph into a canvas. DrawGraphFrame sizes the font from the screen
 * scale and, when asked, draws the marker panel across the whole picture area. It then lets
 * ComputeGraphBox fix the graph's box in PlotBox, copies that box and the layout position into the
 * graph's GraphSetup record, and draws a rectangular graticule or a Smith chart in the box. Both
 * frame drawers use the frame pen for the outline and the grid pen for the inner lines.
 */
#include "graph/graph_frame.h"

#include <cmath>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/graph_records.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// Pixel coordinates round halves to even, so 77.5 becomes 78 but 152.5 becomes 152.
int Px(double v) { return static_cast<int>(RoundHalfEven(v)); }

// Copies colour, line style and width from a stored pen record, narrowing style and width to 16
// bits; every other pen field keeps its value.
void TakePen(PenState& pen, const PenRec& rec) {
  pen.ForeColor = rec.Color;
  pen.DrawStyle = static_cast<std::int16_t>(rec.DrawStyle);
  pen.DrawWidth = static_cast<std::int16_t>(rec.DrawWidth);
}

// Texts are placed at single-precision coordinates, as the picture takes them.
void PrintAt(Canvas& dc, double x, double y, const std::string& text) {
  dc.Print(static_cast<float>(x), static_cast<float>(y), text);
}

void DrawMarkerPanel(Forms& forms, Canvas& dc, const BoxRec& whole) {
  const double W = whole.Right - whole.Left;
  const double H = whole.Bottom - whole.Top;
  const std::string title = "MARKERS";
  const double tw = dc.TextWidth(title), th = dc.TextHeight(title);
  dc.pen.ForeColor = forms.state.settings.ColourText;
  PrintAt(dc, whole.Left + 0.83 * W + tw / 2, whole.Top + 1.8 * th, title);
  dc.pen.ForeColor = forms.graph().FramePen.Color;
  dc.Rectangle(Px(whole.Left + 0.83 * W), Px(whole.Top + 0.083 * H), Px(whole.Right - 0.02 * W),
               Px(whole.Bottom - 0.045 * H));
}

}  // namespace

// Outline first, then 9 vertical and 7 horizontal grid lines cutting the box into 10 columns and 8
// rows. For box (50, 40, 450, 340), columns fall at 50 + 40 i (90 to 410) and rows at 40 + 37.5 j,
// so 77.5 gives 78.
void DrawRectangularFrame(Graph& g, Canvas& dc, const BoxRec& b) {
  const std::int32_t W = b.Right - b.Left;
  const float H = static_cast<float>(b.Bottom - b.Top);
  TakePen(dc.pen, g.FramePen);
  dc.Rectangle(b.Left, b.Top, b.Right, b.Bottom);
  TakePen(dc.pen, g.GridPen);
  for (int i = 1; i <= 9; ++i) {
    const int x = Px(b.Left + i * W / 10.0);
    dc.Line(x, b.Top, x, b.Bottom);
  }
  for (int j = 1; j <= 7; ++j) {
    // The row offset is computed and divided in single precision before the top edge is added in
    // double, so rounding works on that float value.
    const float row = static_cast<float>(j * H) / 8.0f;
    const int y = Px(static_cast<double>(row) + b.Top);
    dc.Line(b.Left, y, b.Right, y);
  }
  // Leaves black and solid for whatever draws next; the grid pen's width stays.
  dc.pen.ForeColor = 0;
  dc.pen.DrawStyle = 0;
}

namespace {

struct SmithLabel {
  const char* text;
  // x = cx + ax * tw + sx * R cos(angle); y = cy + ay * th + sy * R sin(angle)
  double ax, sx, ay, sy, angle;
};

// Reactance labels at the points where the reactance circles meet the outer
// circle; the labels of 0.5 and 0.2 use the mirrored points on the left half.
constexpr SmithLabel kSmithLabels[] = {
    {"0", -1.5, -1, -0.5, 0, 0},  // left of the real axis's left end
    {"5", 0.5, 1, -0.5, -1, 0.3948},
    {"-5", 0.25, 1, -0.25, 1, 0.3948},
    {"2", 0, 1, -1, -1, 0.9273},
    {"-2", 0, 1, 0, 1, 0.9273},
    {"1", 0, 1, -1, -1, 1.5708},
    {"-1", -0.5, 1, 0.1, 1, 1.5708},
    {".5", -1, -1, -1, -1, 0.9273},
    {"-.5", -1, -1, 1.0 / 6, 1, 0.9273},
    {".2", -1.5, -1, -1 / 1.5, -1, 0.3948},
    {"-.2", -1.3, -1, -1.0 / 6, 1, 0.3948},
};

struct ReactanceArcs {
  double x;
  float upperStart, upperEnd, lowerStart, lowerEnd;
};

constexpr ReactanceArcs kArcs[] = {
    {5, 1.9656f, 4.71239f, 1.5708f, 4.3176f},  {2, 2.4981f, 4.0689f, 2.2143f, 3.7851f},
    {1, 3.15f, 4.382f, 1.9012f, 3.14159f},     {0.5, 3.7851f, 4.5461f, 1.7371f, 2.4981f},
    {0.2, 4.3176f, 4.6457f, 1.6375f, 1.9656f},
};

}  // namespace

// The outer circle's diameter is the box height, centred in the box, even when the box is narrower
// (a 100 x 300 box still gets a 300-wide circle). For (50, 40, 450, 340) the centre is (250, 190)
// and R = 150.
void DrawSmithChart(Graph& g, Canvas& dc, const BoxRec& b) {
  const std::int32_t W = b.Right - b.Left;
  const float H = static_cast<float>(b.Bottom - b.Top);
  const double cx = b.Left + W / 2.0;
  const double cy = b.Top + H / 2.0;
  const float R = H / 2;

  TakePen(dc.pen, g.FramePen);
  dc.Ellipse(Px(cx - R), Px(cy - R), Px(cx + R), Px(cy + R));
  TakePen(dc.pen, g.GridPen);
  dc.Line(Px(cx - R), Px(cy), Px(cx + R), Px(cy));

  for (const SmithLabel& l : kSmithLabels) {
    const double tw = dc.TextWidth(l.text), th = dc.TextHeight(l.text);
    const double x = cx + l.ax * tw + l.sx * R * std::cos(l.angle);
    const double y = cy + l.ay * th + l.sy * R * std::sin(l.angle);
    PrintAt(dc, x, y, l.text);
  }

  // Every resistance circle ends on the outer circle's right end, because lead + 1/(1+r) = 0.5 for
  // any r; r = 1 gives (250, 115, 400, 265).
  for (double r : {5.0, 2.0, 1.0, 0.5, 0.2}) {
    const double lead = r / (1 + r) - 0.5;
    dc.Ellipse(Px(cx + lead * H), Px(cy - 0.5 * H / (1 + r)), Px(cx + (lead + 1 / (1 + r)) * H),
               Px(cy + 0.5 * H / (1 + r)));
  }

  // Each reactance arc is centred on the outer circle's right end, R/x above or below the axis,
  // with radius R/x; the table holds each arc's start and end angle.
  for (const ReactanceArcs& a : kArcs) {
    const float radius = static_cast<float>(R / a.x);
    const float ax = static_cast<float>(cx + R);
    dc.Arc(ax, static_cast<float>(cy - R / a.x), radius, a.upperStart, a.upperEnd);
    dc.Arc(ax, static_cast<float>(cy + R / a.x), radius, a.lowerStart, a.lowerEnd);
  }
  dc.pen.ForeColor = 0;
  dc.pen.DrawStyle = 0;
}

DrawingArea GraphPictureArea(Forms& forms) {
  const PictureBox& pic = *forms.form1().PicGraph;
  return DrawingArea{0, 0, static_cast<double>(pic.ScaleWidth()), static_cast<double>(pic.ScaleHeight())};
}

void DrawGraphFrame(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t layoutPos, Flag markerPanel) {
  Graph& g = forms.graph();
  const Settings& s = forms.state.settings;
  const DrawingArea area = GraphPictureArea(forms);

  TakePen(dc.pen, g.FramePen);
  dc.pen.FontSize = Int(static_cast<float>(10 * s.ScreenScaleY * s.ScreenScaleY));
  if (dc.pen.FontSize > 12) dc.pen.FontSize = 12;

  g.PlotBox = WholeAreaBox(area);
  g.MarkerPanelShown = kFalse;
  if (markerPanel == kTrue) {
    g.MarkerPanelShown = kTrue;
    DrawMarkerPanel(forms, dc, g.PlotBox);
  }

  ComputeGraphBox(g.PlotBox, layoutPos, markerPanel, area, s.ScreenScaleY, dc.pen);
  GraphSetupRec& rec = g.GraphSetup[graph];
  rec.Left = g.PlotBox.Left;
  rec.Top = g.PlotBox.Top;
  rec.Right = g.PlotBox.Right;
  rec.Bottom = g.PlotBox.Bottom;
  rec.LayoutPos = layoutPos;

  // Zero gives the graticule; any other polar value, not only -1, gives the Smith chart.
  if (rec.Polar == 0) {
    DrawRectangularFrame(g, dc, g.PlotBox);
  } else {
    DrawSmithChart(g, dc, g.PlotBox);
  }
}

}  // namespace qv
