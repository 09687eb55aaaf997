/*
 * Draws single lines of the marker panel onto a canvas. Each public routine builds a PanelFont,
 * which swaps in the scaled panel font for the call and sets the caller's size back on scope exit.
 * It then resets the graph's work box to the whole picture and prints centred in the column
 * between 0.83 and 0.98 of the picture's width. Block lines hang below 0.2 of the picture's height
 * and header lines below 0.083 of it.
 */
#include "graph/marker_readouts.h"

#include "forms/forms.h"
#include "graph/graph_frame.h"
#include "graph/graph_records.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// Line offsets in text heights: header lines from the panel frame's top edge,
// block lines from 0.2 of the picture's height.
constexpr double kBlockLines = 4;
// Offset 4 × block + 0 is never printed, which leaves the blank line between blocks.
enum BlockLine { kTitleLine = 1, kFreqLine = 2, kValueLine = 3 };

// The panel font for one call; the caller's whole-number size comes back at
// the end.
class PanelFont {
 public:
  // The panel size is 10 × ScreenScaleY passed through Int; the tests expect 13 at scale 1.333 and
  // 7 at 0.78.
  PanelFont(Forms& forms, Canvas& dc) : dc_(dc), saved_(RoundHalfEven(dc.pen.FontSize)) {
    dc_.pen.FontSize = Int(static_cast<float>(10 * forms.state.settings.ScreenScaleY));
  }
  ~PanelFont() { dc_.pen.FontSize = saved_; }
  PanelFont(const PanelFont&) = delete;
  PanelFont& operator=(const PanelFont&) = delete;

 private:
  Canvas& dc_;
  double saved_;
};

// Sets the work box to the whole picture and returns it.
const BoxRec& UseWholePicture(Forms& forms) {
  Graph& g = forms.graph();
  // Overwrites PlotBox whatever it held, so after any panel line the work box is the whole
  // picture.
  g.PlotBox = WholeAreaBox(GraphPictureArea(forms));
  return g.PlotBox;
}

// Centred in the panel column, with its top at `yTop(th)`.
template <typename TopOf>
void PrintCentred(Canvas& dc, const BoxRec& b, const std::string& text, TopOf yTop) {
  const double W = b.Right - b.Left;
  const double tw = dc.TextWidth(text), th = dc.TextHeight(text);
  // For W = 800 the column starts at 664 and is 120 wide, so a 40-wide text starts at 704; text
  // wider than 120 starts left of 664.
  const double x = b.Left + 0.83 * W + (0.15 * W - tw) / 2;
  dc.Print(static_cast<float>(x), static_cast<float>(yTop(th)), text);
}

void PrintBlockLine(Forms& forms, Canvas& dc, std::int16_t block, int line, const std::string& text) {
  const BoxRec& b = UseWholePicture(forms);
  const double H = b.Bottom - b.Top;
  // Block 1's frequency line on a 600-high picture: 120 + (2 + 4) × th.
  PrintCentred(dc, b, text, [&](double th) { return b.Top + 0.2 * H + (line + kBlockLines * block) * th; });
}

}  // namespace

void PrintMarkerReadoutLine(Forms& forms, Canvas& dc, std::int16_t block, const std::string& text,
                            std::int16_t mode) {
  PanelFont font(forms, dc);
  const Settings& s = forms.state.settings;
  // Only mode 1 picks the background colour, so the title is drawn over itself; this colour is
  // left set.
  dc.pen.ForeColor = mode == 1 ? s.ColourBackground : s.ColourText;
  PrintBlockLine(forms, dc, block, kTitleLine, text);
}

void PrintMarkerFreqLine(Forms& forms, Canvas& dc, std::int16_t block, const std::string& text,
                         Flag timeFlag) {
  PanelFont font(forms, dc);
  PrintBlockLine(forms, dc, block, kFreqLine, text + (timeFlag == 0 ? " MHz" : " ns"));
}

void PrintMarkerImpedanceLine(Forms& forms, Canvas& dc, std::int16_t block, const std::string& first,
                              const std::string& second, const std::string& units, Flag polar) {
  PanelFont font(forms, dc);
  const std::string line = polar != 0 ? first + ",  " + second + " j" : first + " " + units;
  PrintBlockLine(forms, dc, block, kValueLine, line);
}

void PrintPanelLines(Forms& forms, Canvas& dc, const std::string& header1, const std::string& header2,
                     const std::string& header3) {
  PanelFont font(forms, dc);
  const BoxRec& b = UseWholePicture(forms);
  const double H = b.Bottom - b.Top;
  const std::int32_t saved = dc.pen.ForeColor;
  dc.pen.ForeColor = forms.state.settings.ColourText;
  const std::string lines[3] = {header1, header2, header3};
  for (int n = 0; n < 3; ++n) {
    // The first header is 0.7 text heights below 0.083 H, and each next one a full height lower.
    PrintCentred(dc, b, lines[n], [&](double th) { return b.Top + 0.083 * H + (0.7 + n) * th; });
  }
  dc.pen.ForeColor = saved;
}

}  // namespace qv
