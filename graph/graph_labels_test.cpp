/*
 * Checks label placement on the pixels of a real Qt picture. The fixture sets up an 800 x 600
 * white picture, text and background colours in different primaries, and graph 1's box (50, 40,
 * 450, 340). Each test draws through a canvas, then compares the bounding box of the coloured ink
 * with the cell expected from the text's measured width and height. Other tests cover erasing, the
 * reference arrow's pixels and the user label's factor.
 */
#include "graph/graph_labels.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <cmath>
#include <functional>
#include <memory>

#include "graph/graph_records.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/legacy_format.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

constexpr std::int32_t kText = 0xFF0000;        // blue
constexpr std::int32_t kBackground = 0x0000FF;  // red, to tell erasing paint from text

class GraphLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    pic().Image() = QImage(800, 600, QImage::Format_RGB32);
    pic().Image().fill(Qt::white);
    state->settings.ColourText = kText;
    state->settings.ColourBackground = kBackground;
    // Drawing and measuring use this same font size, so measured widths match the drawn text.
    pic().Pen().FontSize = 10;
    GraphSetupRec& rec = forms.graph().GraphSetup[1];
    // The labels read their box from this record, not from PlotBox.
    rec.Left = 50, rec.Top = 40, rec.Right = 450, rec.Bottom = 340;
  }
  PictureBox& pic() { return *forms.form1().PicGraph; }
  double Width(const std::string& t) { return pic().Draw()->TextWidth(t); }
  double Height(const std::string& t) { return pic().Draw()->TextHeight(t); }
  void Run(const std::function<void(Canvas&)>& f) {
    auto dc = pic().Draw();
    f(*dc);
  }
  // Bounding box of the pixels where `colour`'s channel clearly dominates
  // (texts are drawn smoothed).
  QRect Ink(std::int32_t colour) {
    // Stays null when no pixel matches; each match grows the box by its 1 x 1 rect.
    QRect box;
    const QImage& img = pic().Image();
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c(img.pixel(x, y));
        // The 60 margin counts the smoothed edges of coloured text but never the white ground,
        // whose channels are equal.
        const bool blue = c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
        const bool red = c.red() > c.green() + 60 && c.red() > c.blue() + 60;
        if ((colour == kText && blue) || (colour == kBackground && red)) box |= QRect(x, y, 1, 1);
      }
    return box;
  }
  // The ink of a text placed with its top-left corner at (x0, y0) stays in
  // its cell and starts near its left edge.
  void ExpectTextAt(const QRect& ink, double x0, double y0, double tw, double th, const std::string& what) {
    // The ink may start 1 pixel before to 3 after the cell's left edge, must end between 4 short
    // of and 1 past its right edge, and must stay within the cell's height plus 1.
    ASSERT_FALSE(ink.isNull()) << what;
    EXPECT_GE(ink.left(), x0 - 1) << what;
    EXPECT_LE(ink.left(), x0 + 3) << what;
    EXPECT_LE(ink.right(), x0 + tw + 1) << what;
    EXPECT_GE(ink.right(), x0 + tw - 4) << what;
    EXPECT_GE(ink.top(), y0 - 1) << what;
    EXPECT_LE(ink.bottom(), y0 + th + 1) << what;
  }
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

using LabelFn = void (*)(Forms&, Canvas&, std::int16_t, std::int16_t, Flag, const std::string&);

// Each case gives the drawing call, the text, and the expected top-left corner as functions of the
// text's size.
TEST_F(GraphLabelsTest, GraphTextsSitAroundTheBox) {
  struct Case {
    const char* what;
    std::function<void(Forms&, Canvas&, const std::string&)> draw;
    const char* text;
    // Expected top-left corner from the text's own width and height.
    std::function<double(double tw)> x;
    std::function<double(double th)> y;
  };
  // Wraps a polar-taking label in the case's signature, fixed to graph 1 and mode 0.
  auto labelWith = [](LabelFn f, Flag polar) {
    return [f, polar](Forms& fm, Canvas& dc, const std::string& t) { f(fm, dc, 1, 0, polar, t); };
  };
  const double reWidth = Width("Re");
  // A -1 polar flag adds the inset 0.4 x 400 - 0.5 x 300 = 10: title and start move to x = 60,
  // stop to 440 - tw. Polar 1 keeps the plain spots.
  const Case cases[] = {
      {"scale", [](Forms& fm, Canvas& dc, const std::string& t) { PrintScaleLabel(fm, dc, 1, 0, t); },
       "10.0 dB/DIV", [](double tw) { return 450 - tw; }, [](double th) { return 40 - th; }},
      {"reference", [](Forms& fm, Canvas& dc, const std::string& t) { PrintRefLabel(fm, dc, 1, 0, t); },
       "-10.0 dB", [&](double) { return 50 + reWidth; }, [](double th) { return 40 - th; }},
      {"title", labelWith(PrintGraphTitle, kFalse), "S21 LogMag", [](double) { return 50; },
       [](double th) { return 40 - 2.1 * th; }},
      {"title polar", labelWith(PrintGraphTitle, kTrue), "S11 Reflection Z", [](double) { return 60; },
       [](double th) { return 40 - 2.1 * th; }},
      {"title polar 1", labelWith(PrintGraphTitle, Flag{1}), "S11 Reflection Z", [](double) { return 50; },
       [](double th) { return 40 - 2.1 * th; }},
      {"start", labelWith(PrintStartLabel, kFalse), "3.0000 MHz", [](double) { return 50; },
       [](double) { return 340; }},
      {"start polar", labelWith(PrintStartLabel, kTrue), "3.0000 MHz", [](double) { return 60; },
       [](double) { return 340; }},
      {"stop", labelWith(PrintStopLabel, kFalse), "3000.0000 MHz", [](double tw) { return 450 - tw; },
       [](double) { return 340; }},
      {"stop polar", labelWith(PrintStopLabel, kTrue), "3000.0000 MHz", [](double tw) { return 440 - tw; },
       [](double) { return 340; }},
      {"stop polar 1", labelWith(PrintStopLabel, Flag{1}), "3000.0000 MHz",
       [](double tw) { return 450 - tw; }, [](double) { return 340; }},
  };
  for (const Case& c : cases) {
    pic().Image().fill(Qt::white);
    // Clearing PlotBox shows that each label reloads the box from graph 1's record.
    forms.graph().PlotBox = BoxRec{};
    // A non-solid style set beforehand shows the label resets it to solid.
    pic().Pen().DrawStyle = 2;
    const double tw = Width(c.text), th = Height(c.text);
    Run([&](Canvas& dc) { c.draw(forms, dc, c.text); });
    ExpectTextAt(Ink(kText), c.x(tw), c.y(th), tw, th, c.what);
    const BoxRec& pb = forms.graph().PlotBox;
    EXPECT_EQ(pb.Left, 50) << c.what;
    EXPECT_EQ(pb.Top, 40) << c.what;
    EXPECT_EQ(pb.Right, 450) << c.what;
    EXPECT_EQ(pb.Bottom, 340) << c.what;
    EXPECT_EQ(pic().Pen().ForeColor, kText) << c.what;
    EXPECT_EQ(pic().Pen().DrawStyle, 0) << c.what;
  }
}

TEST_F(GraphLabelsTest, DrawModeOneRepaintsInTheBackgroundColour) {
  // Only mode 1 erases; 0, 2 and -1 all draw in the text colour.
  for (std::int16_t mode : {std::int16_t{0}, std::int16_t{1}, std::int16_t{2}, std::int16_t{-1}}) {
    pic().Image().fill(Qt::white);
    Run([&](Canvas& dc) { PrintScaleLabel(forms, dc, 1, mode, "10.0 dB/DIV"); });
    const bool erase = mode == 1;
    EXPECT_EQ(Ink(kBackground).isNull(), !erase) << "mode " << mode;
    EXPECT_EQ(Ink(kText).isNull(), erase) << "mode " << mode;
    EXPECT_EQ(pic().Pen().ForeColor, erase ? kBackground : kText) << "mode " << mode;
  }
}

// refPos 0, 4 and 8 put the arrow at the top edge, middle and bottom edge of the 300-high box.
TEST_F(GraphLabelsTest, ReferenceArrowPointsAtTheReferenceLine) {
  const double tw = Width("R"), th = Height("R");
  auto Is = [&](int x, int y) { return pic().Image().pixel(x, y) == Canvas::ToQColor(kText).rgb(); };
  auto Px = [](double v) { return static_cast<int>(RoundHalfEven(v)); };
  for (std::int16_t refPos : {std::int16_t{0}, std::int16_t{4}, std::int16_t{8}}) {
    pic().Image().fill(Qt::white);
    Run([&](Canvas& dc) { DrawRefPositionArrow(forms, dc, 1, 0, refPos); });
    const double y0 = 40 + refPos * 300 / 8.0;  // 40, 190, 340
    // The arrow's back edge: a vertical line 1.1 tw left of the box (its
    // last pixel, where the line ends, is left to the device).
    const int back = Px(50 - 1.1 * tw);
    const int from = Px(y0 - 0.3 * th), to = Px(y0 + 0.3 * th);
    int n = 0;
    // Every row from `from` to `to - 2` must be lit, and the rows just outside the span must not.
    for (int y = from; y < to - 1; ++y) n += Is(back, y);
    EXPECT_EQ(n, to - 1 - from) << "refPos " << refPos;
    EXPECT_FALSE(Is(back, from - 1)) << "refPos " << refPos;
    EXPECT_FALSE(Is(back, to + 1)) << "refPos " << refPos;
    // Its tip reaches 0.3 tw left of the box at the line's height, no further.
    const int tip = Px(50 - 0.3 * tw);
    bool nearTip = false;
    for (int dx = -2; dx <= 0; ++dx)
      for (int dy = -1; dy <= 1; ++dy) nearTip |= Is(tip + dx, Px(y0) + dy);
    EXPECT_TRUE(nearTip) << "refPos " << refPos;
    // No lit pixel one column right of the tip within half a text height of the line, so the arrow
    // stops short of that column.
    for (int y = 0; y < 600; ++y) EXPECT_FALSE(Is(tip + 1, y) && std::abs(y - y0) < 0.5 * th) << y;
    // The triangle before the reference label: its back on the box's left
    // edge from Top - 0.8 th to Top - 0.2 th.
    const int top = Px(40 - 0.8 * th), bottom = Px(40 - 0.2 * th);
    int t = 0;
    // The same span check for the triangle's back on x = 50.
    for (int y = top; y < bottom - 1; ++y) t += Is(50, y);
    EXPECT_EQ(t, bottom - 1 - top);
    EXPECT_FALSE(Is(50, top - 1));
    EXPECT_FALSE(Is(50, bottom + 1));
  }
}

TEST_F(GraphLabelsTest, UserLabelFactorByLayoutAndMarkers) {
  struct Case {
    const char* layout;
    Flag markers;
    double k;
  };
  const std::string text = "My DUT";
  const double tw = Width(text), th = Height(text);
  // "all" uses 0.55 or 0.204; every other layout shares 0.44 or 0.415, the smaller value with
  // markers on.
  for (const Case& c : {Case{"all", kFalse, 0.55}, Case{"all", kTrue, 0.204}, Case{"one", kFalse, 0.44},
                        Case{"one-two", kTrue, 0.415}, Case{"three-four", kFalse, 0.44}}) {
    state->display.ChannelLayout = c.layout;
    state->display.MarkersOn = c.markers;
    pic().Image().fill(Qt::white);
    forms.graph().PlotBox = BoxRec{0, 0, 800, 600};  // as the marker readouts leave it
    Run([&](Canvas& dc) { PrintUserLabel(forms, dc, 0, text); });
    // Expected left edge is floor(k x 800 - tw/2), as Int gives for a positive value; e.g. "one"
    // without markers gives 352 - tw/2.
    ExpectTextAt(Ink(kText), std::floor(c.k * 800 - 0.5 * tw), 0.1 * th, tw, th, c.layout);
  }
}

// Shows the user label depending, through PlotBox, on whatever was drawn before it.
TEST_F(GraphLabelsTest, UserLabelMeasuresTheBoxTheLastDrawingLeft) {
  state->display.ChannelLayout = "one";
  state->display.MarkersOn = kFalse;
  const std::string text = "Label";
  const double tw = Width(text), th = Height(text);
  forms.graph().PlotBox = BoxRec{100, 50, 500, 300};  // a graph's box: W = 400
  Run([&](Canvas& dc) { PrintUserLabel(forms, dc, 0, text); });
  ExpectTextAt(Ink(kText), std::floor(0.44 * 400 - 0.5 * tw), 0.1 * th, tw, th, "first");
  // Only Left and Top were zeroed; Right and Bottom keep the graph's values.
  const BoxRec& pb = forms.graph().PlotBox;
  EXPECT_EQ(pb.Left, 0);
  EXPECT_EQ(pb.Top, 0);
  EXPECT_EQ(pb.Right, 500);
  EXPECT_EQ(pb.Bottom, 300);
  // The second call measures W = 500 - 0.
  pic().Image().fill(Qt::white);
  Run([&](Canvas& dc) { PrintUserLabel(forms, dc, 0, text); });
  ExpectTextAt(Ink(kText), std::floor(0.44 * 500 - 0.5 * tw), 0.1 * th, tw, th, "second");
}

}  // namespace
}  // namespace qv
