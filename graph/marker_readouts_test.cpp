/*
 * Checks the marker-panel routines by pixel comparison on the 800 × 600 graph picture. Each test
 * draws through a routine, then paints the expected text straight onto a blank reference image
 * with its own Canvas and pen, and requires the two images to be equal, so position, colour and
 * font size are checked at once. SetUp gives the caller's pen a fractional font size and a marker
 * colour distinct from the text and background colours, so a size that is not restored or a colour
 * that leaks shows up.
 */
#include "graph/marker_readouts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <memory>

#include "graph/graph_records.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// Three distinct colours, so a routine using the wrong one changes pixels.
constexpr std::int32_t kText = 0xFF0000;
constexpr std::int32_t kBackground = 0x0000FF;
constexpr std::int32_t kMarkerPen = 0x00AA00;  // what the marker layer left set

// Each case draws through the routine on the picture, and the expected text
// at the expected top-left corner on a reference image in the panel font; the
// two images must be identical.
class MarkerReadoutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    Blank(pic().Image());
    state->settings.ColourText = kText;
    state->settings.ColourBackground = kBackground;
    // Scale 1 makes the panel font exactly 10.
    state->settings.ScreenScaleY = 1.0f;
    // Fractional, so the restored size shows the rounding back to 8.
    pic().Pen().FontSize = 8.25;
    pic().Pen().ForeColor = kMarkerPen;
  }
  // Replacing the image also fixes its size at 800 × 600, the size the 664 and 120 figures assume.
  static void Blank(QImage& img) {
    img = QImage(800, 600, QImage::Format_RGB32);
    img.fill(Qt::white);
  }
  PictureBox& pic() { return *forms.form1().PicGraph; }

  // Reference rendering of `text` in `colour` and a `font`-point font with
  // its top-left corner at (Left + 0.83 W + (0.15 W - tw) / 2, y(th)).
  void ExpectCentredLine(const std::string& text, std::int32_t colour, double font,
                         const std::function<double(double th)>& y, const std::string& what) {
    QImage ref;
    Blank(ref);
    PenState pen;
    pen.FontSize = font;
    pen.ForeColor = colour;
    {
      Canvas dc(ref, pen);
      const double tw = dc.TextWidth(text), th = dc.TextHeight(text);
      // 664 and 120 are 0.83 and 0.15 of the 800-pixel width.
      dc.Print(static_cast<float>(664 + (120 - tw) / 2), static_cast<float>(y(th)), text);
    }
    // QImage equality compares the whole pixel contents, so any offset, colour or size difference
    // fails.
    EXPECT_TRUE(ref == pic().Image()) << what;
  }
  void Draw(const std::function<void(Canvas&)>& f) {
    Blank(pic().Image());
    auto dc = pic().Draw();
    f(*dc);
  }
  // Declared before forms, so it is built first; ProgramForms is constructed from it.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(MarkerReadoutsTest, BlockLinesTakeTheirPlacesAndSuffixes) {
  struct Case {
    const char* what;
    std::function<void(Forms&, Canvas&)> draw;
    std::string expected;
    std::int32_t colour;
    double lineOffset;  // in text heights below Top + 0.2 H
  };
  // Expected offsets are 4 × block plus 1, 2 or 3 for title, frequency and value lines; for
  // example, block 3's value line is 15.
  const Case cases[] = {
      {"title block 0", [](Forms& f, Canvas& dc) { PrintMarkerReadoutLine(f, dc, 0, "Marker  1", 0); },
       "Marker  1", kText, 1},
      {"title block 1", [](Forms& f, Canvas& dc) { PrintMarkerReadoutLine(f, dc, 1, "Marker  1", 2); },
       "Marker  1", kText, 5},
      {"title erased", [](Forms& f, Canvas& dc) { PrintMarkerReadoutLine(f, dc, 2, "Marker  2", 1); },
       "Marker  2", kBackground, 9},
      {"frequency", [](Forms& f, Canvas& dc) { PrintMarkerFreqLine(f, dc, 1, "1500.0000", 0); },
       "1500.0000 MHz", kMarkerPen, 6},
      {"time", [](Forms& f, Canvas& dc) { PrintMarkerFreqLine(f, dc, 0, "12.5000", kTrue); }, "12.5000 ns",
       kMarkerPen, 2},
      {"time flag 1", [](Forms& f, Canvas& dc) { PrintMarkerFreqLine(f, dc, 0, "12.5000", 1); }, "12.5000 ns",
       kMarkerPen, 2},
      {"impedance",
       [](Forms& f, Canvas& dc) { PrintMarkerImpedanceLine(f, dc, 1, "25.000", "-12.500", "U", kTrue); },
       "25.000,  -12.500 j", kMarkerPen, 7},
      {"impedance polar 1",
       [](Forms& f, Canvas& dc) { PrintMarkerImpedanceLine(f, dc, 0, "25.000", "12.500", "U", 1); },
       "25.000,  12.500 j", kMarkerPen, 3},
      {"value", [](Forms& f, Canvas& dc) { PrintMarkerImpedanceLine(f, dc, 3, "-3.010", "", "dB", kFalse); },
       "-3.010 dB", kMarkerPen, 15},
  };
  for (const Case& c : cases) {
    // Title lines leave their colour set, so the pen is reset before each case. Frequency and
    // value lines print in whatever colour is current, here kMarkerPen.
    pic().Pen().ForeColor = kMarkerPen;
    Draw([&](Canvas& dc) { c.draw(forms, dc); });
    ExpectCentredLine(
        c.expected, c.colour, 10, [&](double th) { return 120 + c.lineOffset * th; }, c.what);
  }
}

TEST_F(MarkerReadoutsTest, TitleLineColourStaysSet) {
  Draw([&](Canvas& dc) { PrintMarkerReadoutLine(forms, dc, 0, "Marker  1", 1); });
  EXPECT_EQ(pic().Pen().ForeColor, kBackground);
  // Any mode other than 1, here -1, picks the text colour.
  Draw([&](Canvas& dc) { PrintMarkerReadoutLine(forms, dc, 0, "Marker  1", -1); });
  EXPECT_EQ(pic().Pen().ForeColor, kText);
}

TEST_F(MarkerReadoutsTest, PanelHeadersInTheTextColourRestoringTheForeground) {
  Draw([&](Canvas& dc) { PrintPanelLines(forms, dc, "Graph 1 S11", "Ref Plane", "0.00 mm"); });
  // Headers are drawn in the text colour, yet the caller's marker colour is back afterwards.
  EXPECT_EQ(pic().Pen().ForeColor, kMarkerPen);
  QImage ref;
  Blank(ref);
  PenState pen;
  pen.FontSize = 10;
  pen.ForeColor = kText;
  {
    Canvas dc(ref, pen);
    const char* lines[] = {"Graph 1 S11", "Ref Plane", "0.00 mm"};
    for (int n = 0; n < 3; ++n) {
      const double tw = dc.TextWidth(lines[n]), th = dc.TextHeight(lines[n]);
      // 0.083 × 600 = 49.8, the top of the header area.
      dc.Print(static_cast<float>(664 + (120 - tw) / 2), static_cast<float>(0.083 * 600 + (0.7 + n) * th),
               lines[n]);
    }
  }
  EXPECT_TRUE(ref == pic().Image());
}

TEST_F(MarkerReadoutsTest, PanelFontFromTheScreenScaleAndTheCallersSizeRestored) {
  struct Case {
    float scale;
    double before, panel, after;
  };
  // Panel sizes are 10 × 1.0 = 10, 10 × 1.333 → 13 and 10 × 0.78 → 7; the restored sizes are the
  // callers' sizes made whole: 8.25 → 8, 9.75 → 10, 12 → 12.
  for (const Case& c : {Case{1.0f, 8.25, 10, 8}, Case{1.333f, 9.75, 13, 10}, Case{0.78f, 12, 7, 12}}) {
    state->settings.ScreenScaleY = c.scale;
    pic().Pen().FontSize = c.before;
    pic().Pen().ForeColor = kMarkerPen;
    Draw([&](Canvas& dc) { PrintMarkerFreqLine(forms, dc, 0, "3.0000", 0); });
    EXPECT_EQ(pic().Pen().FontSize, c.after) << "scale " << c.scale;
    ExpectCentredLine(
        "3.0000 MHz", kMarkerPen, c.panel, [](double th) { return 120 + 2 * th; },
        "scale " + std::to_string(c.scale));
  }
}

TEST_F(MarkerReadoutsTest, WorkBoxIsTheWholePictureAfterEachLine) {
  // A smaller box first, so the test sees the routine overwrite it with the picture's bounds.
  forms.graph().PlotBox = BoxRec{30, 50, 771, 573};
  Draw([&](Canvas& dc) { PrintMarkerImpedanceLine(forms, dc, 0, "1.000", "", "U", 0); });
  const BoxRec& pb = forms.graph().PlotBox;
  EXPECT_EQ(pb.Left, 0);
  EXPECT_EQ(pb.Top, 0);
  EXPECT_EQ(pb.Right, 800);
  EXPECT_EQ(pb.Bottom, 600);
}

TEST_F(MarkerReadoutsTest, WideLineStaysCentredLeftOfTheColumn) {
  // Wider than the 120-pixel column, so (120 - tw) / 2 is negative and the text starts left of
  // 664.
  const std::string wide = "A readout line far wider than the panel column";
  Draw([&](Canvas& dc) { PrintMarkerReadoutLine(forms, dc, 0, wide, 0); });
  ExpectCentredLine(
      wide, kText, 10, [](double th) { return 120 + th; }, "wide");
}

}  // namespace
}  // namespace qv
