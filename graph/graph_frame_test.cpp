#include "graph/graph_frame.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <set>

#include "graph/graph_records.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

constexpr std::int32_t kFrame = 0x0000FF;  // red
constexpr std::int32_t kGrid = 0x00FF00;   // green
constexpr std::int32_t kText = 0xFF0000;   // blue

class GraphFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    UsePicture(800, 600);
    Settings& s = state->settings;
    s.ScreenScaleY = 1.0f;
    s.ColourText = kText;
    s.ColourBackground = 0xFFFFFF;
    forms.graph().FramePen = PenRec{kFrame, 0, 1};
    forms.graph().GridPen = PenRec{kGrid, 2, 1};
  }

  PictureBox& pic() { return *forms.form1().PicGraph; }
  void UsePicture(int w, int h) {
    pic().Image() = QImage(w, h, QImage::Format_RGB32);
    pic().Image().fill(Qt::white);
  }
  void Draw(std::int16_t graph, std::int16_t pos, Flag panel) {
    auto dc = pic().Draw();
    DrawGraphFrame(forms, *dc, graph, pos, panel);
  }
  bool Is(int x, int y, std::int32_t colour) {
    return pic().Image().pixel(x, y) == Canvas::ToQColor(colour).rgb();
  }
  // Text is drawn smoothed: a pixel belongs to a text in a pure primary
  // colour when that colour's channel clearly dominates it.
  bool Ink(int x, int y, std::int32_t colour) {
    const QColor c(pic().Image().pixel(x, y));
    const int r = c.red(), g = c.green(), b = c.blue();
    if (colour == kText) return b > r + 60 && b > g + 60;
    if (colour == kGrid) return g > r + 60 && g > b + 60;
    return r > g + 60 && r > b + 60;
  }
  // Whether `colour` appears within `r` pixels of (x, y).
  bool Near(int x, int y, std::int32_t colour, int r = 1) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx)
        if (Is(x + dx, y + dy, colour)) return true;
    return false;
  }
  int CountInColumn(int x, int y0, int y1, std::int32_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += Is(x, y, colour);
    return n;
  }
  int CountInRow(int y, int x0, int x1, std::int32_t colour) {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += Is(x, y, colour);
    return n;
  }

  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(GraphFrameTest, RectangularGraticuleOfTheWorkedBox) {
  {
    auto dc = pic().Draw();
    DrawRectangularFrame(forms.graph(), *dc, BoxRec{50, 40, 450, 340});
    EXPECT_EQ(dc->pen.ForeColor, 0);
    EXPECT_EQ(dc->pen.DrawStyle, 0);
  }
  std::set<int> columns, rows;
  for (int x = 0; x < 800; ++x)
    if (CountInColumn(x, 42, 337, kGrid) > 40) columns.insert(x);
  for (int y = 0; y < 600; ++y)
    if (CountInRow(y, 52, 447, kGrid) > 40) rows.insert(y);
  EXPECT_EQ(columns, (std::set<int>{90, 130, 170, 210, 250, 290, 330, 370, 410}));
  EXPECT_EQ(rows, (std::set<int>{78, 115, 152, 190, 228, 265, 302}));
  // The grid is dotted: a grid column is not solid.
  EXPECT_LT(CountInColumn(90, 42, 337, kGrid), 250);
  // The outline in the frame pen, solid, on all four sides; the grid lines
  // start on the top and left edges and cover those pixels.
  EXPECT_EQ(CountInRow(40, 50, 449, kFrame) + CountInRow(40, 50, 449, kGrid), 400);
  EXPECT_EQ(CountInColumn(50, 40, 339, kFrame) + CountInColumn(50, 40, 339, kGrid), 300);
  // Grid lines drawn to the right and bottom edges stop just before them, so
  // their last pixel lands on the outline there too.
  EXPECT_EQ(CountInRow(339, 51, 448, kFrame) + CountInRow(339, 51, 448, kGrid), 398);
  EXPECT_EQ(CountInColumn(449, 41, 338, kFrame) + CountInColumn(449, 41, 338, kGrid), 298);
  EXPECT_EQ(CountInColumn(452, 0, 599, kFrame), 0);
  EXPECT_EQ(CountInColumn(48, 0, 599, kFrame), 0);
}

TEST_F(GraphFrameTest, GraticuleRowsAndColumnsRoundHalvesToEven) {
  // Position 7 keeps the whole picture as the box: 401 x 301 pixels.
  UsePicture(401, 301);
  Draw(0, 7, kFalse);
  std::set<int> columns, rows;
  for (int x = 1; x < 400; ++x)
    if (CountInColumn(x, 2, 298, kGrid) > 40) columns.insert(x);
  for (int y = 1; y < 300; ++y)
    if (CountInRow(y, 2, 398, kGrid) > 40) rows.insert(y);
  // x = i * 40.1 and y = j * 37.625: 200.5 -> 200 and 150.5 -> 150.
  EXPECT_EQ(columns, (std::set<int>{40, 80, 120, 160, 200, 241, 281, 321, 361}));
  EXPECT_EQ(rows, (std::set<int>{38, 75, 113, 150, 188, 226, 263}));
}

TEST_F(GraphFrameTest, SmithChartOfTheWorkedBox) {
  forms.graph().GridPen.DrawStyle = 0;  // solid, so single points can be probed
  {
    auto dc = pic().Draw();
    DrawSmithChart(forms.graph(), *dc, BoxRec{50, 40, 450, 340});
  }
  // Outer circle (100, 40, 400, 340) in the frame pen.
  EXPECT_TRUE(Near(250, 40, kFrame));
  EXPECT_TRUE(Near(250, 339, kFrame));
  EXPECT_TRUE(Near(144, 84, kFrame));   // at 135 degrees
  EXPECT_TRUE(Near(356, 296, kFrame));  // at -45 degrees
  EXPECT_FALSE(Near(250, 36, kFrame, 2));
  // Real axis from (100, 190) to (400, 190).
  EXPECT_GE(CountInRow(190, 101, 398, kGrid), 290);
  // Resistance circles: top and bottom of each.
  struct Circle {
    double r;
    int left, top, right, bottom;
  };
  const Circle circles[] = {{5, 350, 165, 400, 215},
                            {2, 300, 140, 400, 240},
                            {1, 250, 115, 400, 265},
                            {0.5, 200, 90, 400, 290},
                            {0.2, 150, 65, 400, 315}};
  for (const Circle& c : circles) {
    const int mid = (c.left + c.right) / 2;
    EXPECT_TRUE(Near(mid, c.top, kGrid)) << "r = " << c.r;
    EXPECT_TRUE(Near(mid, c.bottom - 1, kGrid)) << "r = " << c.r;
  }
  // Arcs of x = 1: radius 150 about (400, 40) and (400, 340); the upper one
  // runs from angle 3.15 to 4.382, so its middle (3.766) lies on it and the
  // point at angle 5 (outside the chart) does not.
  auto onArc = [&](double cx, double cy, double angle) {
    return Near(static_cast<int>(std::lround(cx + 150 * std::cos(angle))),
                static_cast<int>(std::lround(cy - 150 * std::sin(angle))), kGrid);
  };
  EXPECT_TRUE(onArc(400, 40, 3.766));
  EXPECT_TRUE(onArc(400, 340, 2.52));
  EXPECT_FALSE(onArc(400, 40, 5.0));
  // Value labels in the grid colour: "0" left of the circle, "1" above its top.
  bool leftLabel = false, topLabel = false;
  for (int y = 170; y < 210; ++y)
    for (int x = 60; x < 99; ++x) leftLabel |= Ink(x, y, kGrid);
  for (int y = 5; y < 39; ++y)
    for (int x = 245; x < 265; ++x) topLabel |= Ink(x, y, kGrid);
  EXPECT_TRUE(leftLabel);
  EXPECT_TRUE(topLabel);
  // "-1" hangs centred under the bottom of the circle: its cell's top-left
  // corner at (cx - tw / 2, cy + th / 10 + R).
  double tw = 0, th = 0;
  {
    auto dc = pic().Draw();
    tw = dc->TextWidth("-1");
    th = dc->TextHeight("-1");
  }
  int minX = 9999, maxX = -1, minY = 9999, maxY = -1;
  for (int y = 341; y < 380; ++y)
    for (int x = 220; x < 280; ++x)
      if (Ink(x, y, kGrid))
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
  const double x0 = 250 - tw / 2, y0 = 340 + th / 10;
  EXPECT_GE(minX, x0 - 1);
  EXPECT_LE(minX, x0 + 3);
  EXPECT_LE(maxX, x0 + tw + 1);
  EXPECT_GE(minY, y0 - 1);
  EXPECT_LE(maxY, y0 + th + 1);
}

TEST_F(GraphFrameTest, RecordsTheBoxAndPositionAndLeavesThePenBlackSolid) {
  for (Flag polar : {Flag{0}, kTrue, Flag{1}}) {
    forms.graph().GraphSetup[2].Polar = polar;
    UsePicture(800, 600);
    Draw(2, 4, kFalse);
    const GraphSetupRec& rec = forms.graph().GraphSetup[2];
    EXPECT_EQ(rec.Left, 22);
    EXPECT_EQ(rec.Top, 350);
    EXPECT_EQ(rec.Right, 378);
    EXPECT_EQ(rec.Bottom, 573);
    EXPECT_EQ(rec.LayoutPos, 4);
    const BoxRec& pb = forms.graph().PlotBox;
    EXPECT_EQ(pb.Left, 22);
    EXPECT_EQ(pb.Bottom, 573);
    EXPECT_EQ(pic().Pen().ForeColor, 0);
    EXPECT_EQ(pic().Pen().DrawStyle, 0);
    EXPECT_EQ(pic().Pen().FontSize, 6);
    // A rectangular graph has grid columns; any non-zero polar flag draws the
    // chart instead, whose circle leaves the box's top left corner free.
    const bool rectangular = polar == 0;
    EXPECT_EQ(Is(22, 350, kFrame), rectangular) << "polar " << polar;
    EXPECT_EQ(CountInColumn(58, 352, 570, kGrid) > 40, rectangular) << "polar " << polar;
  }
}

TEST_F(GraphFrameTest, SmithCircleKeepsTheBoxHeightInANarrowBox) {
  forms.graph().GraphSetup[0].Polar = kTrue;
  UsePicture(800, 600);
  {
    auto dc = pic().Draw();
    DrawSmithChart(forms.graph(), *dc, BoxRec{100, 100, 200, 400});
  }
  // Diameter 300 centred on x = 150: the circle reaches x = 0 and x = 299.
  EXPECT_TRUE(Near(1, 250, kFrame));
  EXPECT_TRUE(Near(299, 250, kFrame));
}

TEST_F(GraphFrameTest, MarkerPanelFrameAndTitle) {
  Draw(0, 0, kTrue);
  EXPECT_EQ(forms.graph().MarkerPanelShown, kTrue);
  // Panel rectangle (664, 50, 784, 573) in the frame pen.
  EXPECT_EQ(CountInRow(50, 664, 783, kFrame), 120);
  EXPECT_EQ(CountInColumn(664, 50, 572, kFrame), 523);
  EXPECT_GE(CountInColumn(783, 51, 571, kFrame) + CountInColumn(784, 51, 571, kFrame), 521);
  EXPECT_EQ(CountInColumn(662, 0, 599, kFrame), 0);
  EXPECT_EQ(CountInRow(48, 600, 799, kFrame), 0);
  // Title in the text colour at x = 664 + tw / 2, y = 1.8 th of a 10-point font.
  double tw = 0, th = 0;
  {
    auto dc = pic().Draw();
    dc->pen.FontSize = 10;
    tw = dc->TextWidth("MARKERS");
    th = dc->TextHeight("MARKERS");
  }
  int minX = 9999, maxX = -1, minY = 9999, maxY = -1;
  for (int y = 0; y < 600; ++y)
    for (int x = 600; x < 800; ++x)
      if (Ink(x, y, kText))
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y),
        maxY = std::max(maxY, y);
  const double x0 = 664 + tw / 2, y0 = 1.8 * th;
  EXPECT_GE(minX, x0 - 1);
  EXPECT_LE(minX, x0 + 3);
  EXPECT_LE(maxX, x0 + tw + 1);
  EXPECT_GE(minY, y0 - 1);
  EXPECT_LE(maxY, y0 + th + 1);
  // The graph beside it is narrower.
  EXPECT_EQ(forms.graph().GraphSetup[0].Right, 634);
}

TEST_F(GraphFrameTest, PanelOnlyForMinusOne) {
  Draw(0, 0, Flag{1});
  EXPECT_EQ(forms.graph().MarkerPanelShown, kFalse);
  EXPECT_LT(CountInColumn(664, 50, 572, kFrame), 5);  // only where the graph's frame crosses
  EXPECT_EQ(forms.graph().GraphSetup[0].Right, 771);
  // Four graphs with the panel: drawn at each call, shown after each.
  for (std::int16_t g = 0; g < 4; ++g) {
    Draw(g, static_cast<std::int16_t>(g == 0 ? 1 : g == 1 ? 3 : g == 2 ? 4 : 6), kTrue);
    EXPECT_EQ(forms.graph().MarkerPanelShown, kTrue);
  }
}

TEST_F(GraphFrameTest, PanelTitleFontFromTheSquaredScreenScale) {
  struct Case {
    float scale;
    double titleFont;
  };
  // The graph font is set afterwards, so the title size is seen through the
  // title's height: measured here against the expected size.
  for (const Case& c : {Case{1.0f, 10}, Case{1.2f, 12}, Case{0.78f, 6}}) {
    state->settings.ScreenScaleY = c.scale;
    UsePicture(800, 600);
    Draw(0, 0, kTrue);
    double th = 0;
    {
      auto dc = pic().Draw();
      dc->pen.FontSize = c.titleFont;
      th = dc->TextHeight("MARKERS");
    }
    int minY = 9999, maxY = -1;
    for (int y = 0; y < 200; ++y)
      for (int x = 600; x < 800; ++x)
        if (Ink(x, y, kText)) minY = std::min(minY, y), maxY = std::max(maxY, y);
    // Top of the text cell at 1.8 th: the ink starts inside the cell.
    EXPECT_GE(minY, 1.8 * th - 1) << "scale " << c.scale;
    EXPECT_LE(maxY, 2.8 * th + 1) << "scale " << c.scale;
    EXPECT_GT(maxY - minY, 0.4 * th) << "scale " << c.scale;
  }
}

}  // namespace
}  // namespace qv
