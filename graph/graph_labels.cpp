/*
 * Places the texts and symbols around a graph box. Each per-graph function first reloads PlotBox
 * from that graph's GraphSetup record and picks the colour from the draw mode with a solid line
 * style. It then prints at a spot worked out from the box and the text's own size. PrintUserLabel
 * instead reads PlotBox as the last drawing left it, then zeroes its left and top.
 */
#include "graph/graph_labels.h"

#include "forms/forms.h"
#include "graph/graph_records.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

int Px(double v) { return static_cast<int>(RoundHalfEven(v)); }

void PrintAt(Canvas& dc, double x, double y, const std::string& text) {
  dc.Print(static_cast<float>(x), static_cast<float>(y), text);
}

// Mode 1 repaints a label in the background colour to erase it.
void TakeLabelColour(Forms& forms, Canvas& dc, std::int16_t mode) {
  const Settings& s = forms.state.settings;
  dc.pen.ForeColor = mode == 1 ? s.ColourBackground : s.ColourText;
  dc.pen.DrawStyle = 0;
}

// Copies the graph's box into the work box and returns it.
const BoxRec& UseGraphBox(Forms& forms, std::int16_t graph) {
  Graph& g = forms.graph();
  const GraphSetupRec& rec = g.GraphSetup[graph];
  g.PlotBox = BoxRec{rec.Left, rec.Top, rec.Right, rec.Bottom};
  return g.PlotBox;
}

// Title and start/stop texts of a Smith chart begin 0.1 W left of its circle.
double PolarInset(const BoxRec& b) { return 0.4 * (b.Right - b.Left) - 0.5 * (b.Bottom - b.Top); }

}  // namespace

void DrawRefPositionArrow(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode,
                          std::int16_t refPos) {
  const double tw = dc.TextWidth("R"), th = dc.TextHeight("R");
  const BoxRec& b = UseGraphBox(forms, graph);
  TakeLabelColour(forms, dc, mode);

  const double left = b.Left, top = b.Top;
  // Triangle: its back lies on the box's left edge from 0.8 to 0.2 text heights above the top, and
  // its tip is one "R" width to the right.
  dc.MoveTo(Px(left), Px(top - 0.8 * th));
  dc.LineTo(Px(left), Px(top - 0.2 * th));
  dc.LineTo(Px(left + tw), Px(top - 0.5 * th));
  dc.LineTo(Px(left), Px(top - 0.8 * th));

  // refPos counts eighths of the height: top 40, height 300 and refPos 4 give y0 = 190. The
  // arrow's back stands 1.1 tw left of the box, and its tip points right to 0.3 tw left of it.
  const double y0 = top + refPos * (b.Bottom - b.Top) / 8.0;
  dc.MoveTo(Px(left - 1.1 * tw), Px(y0 - 0.3 * th));
  dc.LineTo(Px(left - 1.1 * tw), Px(y0 + 0.3 * th));
  dc.LineTo(Px(left - 0.3 * tw), Px(y0));
  dc.LineTo(Px(left - 1.1 * tw), Px(y0 - 0.3 * th));
}

void PrintScaleLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode,
                     const std::string& text) {
  const double tw = dc.TextWidth(text), th = dc.TextHeight(text);
  const BoxRec& b = UseGraphBox(forms, graph);
  TakeLabelColour(forms, dc, mode);
  PrintAt(dc, b.Right - tw, b.Top - th, text);
}

void PrintRefLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, const std::string& text) {
  const double th = dc.TextHeight(text);
  const BoxRec& b = UseGraphBox(forms, graph);
  TakeLabelColour(forms, dc, mode);
  // Starts one "Re" width in from the left edge, past the triangle.
  PrintAt(dc, b.Left + dc.TextWidth("Re"), b.Top - th, text);
}

void PrintGraphTitle(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, Flag polar,
                     const std::string& text) {
  const double th = dc.TextHeight(text);
  const BoxRec& b = UseGraphBox(forms, graph);
  TakeLabelColour(forms, dc, mode);
  // Only -1 moves a polar title 0.1 W left of the chart circle: a 400 x 300 box gives an inset of
  // 160 - 150 = 10. The title sits 2.1 rows above the top, over the scale and reference labels.
  const double x = polar == kTrue ? b.Left + PolarInset(b) : b.Left;
  PrintAt(dc, x, b.Top - 2.1 * th, text);
}

void PrintStartLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, Flag polar,
                     const std::string& text) {
  const BoxRec& b = UseGraphBox(forms, graph);
  TakeLabelColour(forms, dc, mode);
  const double x = polar == kTrue ? b.Left + PolarInset(b) : b.Left;
  PrintAt(dc, x, b.Bottom, text);
}

void PrintStopLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, Flag polar,
                    const std::string& text) {
  const double tw = dc.TextWidth(text);
  const BoxRec& b = UseGraphBox(forms, graph);
  TakeLabelColour(forms, dc, mode);
  // Mirrors the start label, right-aligned and pulled in by the same inset.
  const double x = polar == kTrue ? b.Right - tw - PolarInset(b) : b.Right - tw;
  PrintAt(dc, x, b.Bottom, text);
}

void PrintUserLabel(Forms& forms, Canvas& dc, std::int16_t mode, const std::string& text) {
  BoxRec& box = forms.graph().PlotBox;
  // W is taken before Left is zeroed, so a following call measures Right - 0: box (100, 50, 500,
  // 300) gives 400, then 500.
  const double W = box.Right - box.Left;
  const double tw = dc.TextWidth(text), th = dc.TextHeight(text);
  box.Left = 0;
  box.Top = 0;
  TakeLabelColour(forms, dc, mode);

  const Display& d = forms.state.display;
  const bool all = d.ChannelLayout == "all";
  const bool markers = IsSet(d.MarkersOn);
  // Markers on picks the smaller factor in either layout group; e.g. "one" without markers and W =
  // 400 centres the text near 176.
  const double k = all ? (markers ? 0.204 : 0.55) : (markers ? 0.415 : 0.44);
  PrintAt(dc, Int(k * W - 0.5 * tw) + box.Left, 0.1 * th, text);
}

}  // namespace qv
