#include "graph/print_capture.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>
#include <memory>

#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

TEST(GraphPrintPlacementTest, WholeFactorWithTheImageHeightAsTopMargin) {
  struct Case {
    int w, h, pw, ph;
    int factor;
    bool print;
    QRect target;
  };
  const Case cases[] = {
      // Portrait: 4800 / 1000 rounds to 5; 6600 / 700 is not below it.
      {1000, 700, 4800, 6600, 5, true, QRect(0, 700, 4750, 3325)},
      {100, 70, 480, 660, 5, true, QRect(0, 70, 475, 332)},  // 332.5 rows round to 332
      // 2.5 rounds to 2 (halves to even).
      {1000, 700, 2500, 6600, 2, true, QRect(0, 700, 1900, 1330)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pw);
    const GraphPrintPlacement p = ComputeGraphPrintPlacement(c.w, c.h, c.pw, c.ph);
    EXPECT_EQ(p.factor, c.factor);
    EXPECT_EQ(p.print, c.print);
    EXPECT_EQ(p.target, c.target);
  }
}

// Where a whole factor would leave the page empty or push the graph off the
// printable area, the graph is fitted instead: all of it is on the page.
TEST(GraphPrintPlacementTest, GraphThatWouldNotFitIsScaledOntoThePage) {
  struct Case {
    int w, h, pw, ph;
  };
  const Case cases[] = {
      {1000, 700, 6600, 4800},  // landscape: 7 x 700 x 0.92 would run 408 rows off the page
      {1000, 700, 1400, 6600},  // factor 1
      {1000, 700, 1500, 6600},  // factor 2, but 1900 pixels on a 1500-pixel page
      {1000, 700, 800, 600},    // page smaller than the graph
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pw);
    const GraphPrintPlacement p = ComputeGraphPrintPlacement(c.w, c.h, c.pw, c.ph);
    ASSERT_TRUE(p.print);
    EXPECT_EQ(p.target.left(), 0);
    EXPECT_LE(p.target.right(), c.pw - 1);
    EXPECT_LE(p.target.bottom(), c.ph - 1);
    // Aspect ratio kept within a pixel of rounding.
    EXPECT_NEAR(p.target.width() * 700.0 / 1000.0, p.target.height(), 1.0);
  }
  const GraphPrintPlacement land = ComputeGraphPrintPlacement(1000, 700, 6600, 4800);
  EXPECT_EQ(land.target, QRect(0, 700, 5389, 3772));  // 0.92 x (4100 / 700) x 1000 by 700
}

TEST(ReduceTo16ColoursTest, ColoursGoToTheNearestOfTheSixteen) {
  QImage img(6, 1, QImage::Format_RGB32);
  const QRgb in[6] = {qRgb(255, 255, 255), qRgb(0, 0, 128), qRgb(250, 10, 5),
                      qRgb(120, 130, 125), qRgb(200, 190, 185), qRgb(130, 120, 0)};
  const QRgb out[6] = {qRgb(255, 255, 255), qRgb(0, 0, 128), qRgb(255, 0, 0),
                       qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 0)};
  for (int x = 0; x < 6; ++x) img.setPixel(x, 0, in[x]);
  const QImage r = ReduceTo16Colours(img);
  EXPECT_EQ(r.colorCount(), 16);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(r.pixel(x, 0), out[x]) << x;
}

TEST(FitPictureRectTest, WidePictureFillsTheUsableWidth) {
  // 200 x 300 mm printable, usable 160 x 240: a 2:1 picture is 160 x 80 mm at (16, 8).
  EXPECT_EQ(FitPictureRect(2.0, 200, 300), QRectF(16, 8, 160, 80));
  // A tall picture fills the usable height instead: 1:2 on 200 x 300 is 120 x 240 at (12, 24).
  EXPECT_EQ(FitPictureRect(0.5, 200, 300), QRectF(12, 24, 120, 240));
}

TEST(SwapPrintColoursTest, PrintSchemeAppliedAndScreenColoursBack) {
  Settings set;
  set.ColourBackground = 1, set.ColourGrid = 2, set.ColourDataTrace = 3, set.ColourMemoryTrace = 4;
  set.ColourText = 5, set.ColourOutline = 6, set.ColourLimit = 7;
  SavedColourSet saved;
  SwapPrintColours(set, saved, 1);
  EXPECT_EQ(set.ColourBackground, Rgb(255, 255, 255));
  EXPECT_EQ(set.ColourGrid, Rgb(128, 128, 128));
  EXPECT_EQ(set.ColourDataTrace, Rgb(0, 0, 128));
  EXPECT_EQ(set.ColourMemoryTrace, Rgb(128, 128, 0));
  EXPECT_EQ(set.ColourText, 0);
  EXPECT_EQ(set.ColourOutline, 0);
  EXPECT_EQ(set.ColourLimit, Rgb(128, 0, 0));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(saved.c[i], i + 1);
  SwapPrintColours(set, saved, 0);
  EXPECT_EQ(set.ColourBackground, 1);
  EXPECT_EQ(set.ColourText, 5);
  EXPECT_EQ(set.ColourLimit, 7);
}

TEST(WindowCaptureTest, CapturedPictureIsPrintedFittedToThePage) {
  testing::EnsureQtApp();
  QWidget window;
  window.resize(200, 100);
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(255, 0, 0));
  window.setPalette(pal);
  const QImage picture = CaptureWindowImage(&window, true, 0, 0, 200, 100);
  ASSERT_EQ(picture.size(), QSize(200, 100));
  EXPECT_EQ(picture.pixel(100, 50), qRgb(255, 0, 0));

  // A 2:1 picture on a 500 x 750 page: 400 x 200 at (40, 20).
  QImage page(500, 750, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    PrintPictureFitted(p, picture);
  }
  EXPECT_EQ(page.pixel(39, 100), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(41, 21), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(438, 218), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(441, 100), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(200, 221), qRgb(255, 255, 255));
}

class PrintGraphBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// The graph goes onto the page five times enlarged, shrunk by 0.95 on a
// portrait page, below a margin of its own height, in the sixteen colours.
TEST_F(PrintGraphBitmapTest, GraphImageIsStretchedOntoThePage) {
  PictureBox& pic = *forms.form1().PicGraph;
  pic.resize(100, 70);
  pic.Image() = QImage(100, 70, QImage::Format_RGB32);
  pic.Image().fill(qRgb(250, 250, 250));                          // near white
  for (int x = 0; x < 50; ++x)
    for (int y = 0; y < 70; ++y) pic.Image().setPixel(x, y, qRgb(10, 0, 120));  // near dark blue left half

  QImage page(480, 660, QImage::Format_RGB32);
  page.fill(qRgb(0, 255, 0));
  {
    QPainter p(&page);
    PrintGraphBitmap(forms, p);
  }
  // Target 475 x 332 at (0, 70).
  EXPECT_EQ(page.pixel(10, 60), qRgb(0, 255, 0));     // margin untouched
  EXPECT_EQ(page.pixel(10, 80), qRgb(0, 0, 128));     // left half, reduced to dark blue
  EXPECT_EQ(page.pixel(400, 300), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(474, 401), qRgb(255, 255, 255));  // last printed pixel
  EXPECT_EQ(page.pixel(475, 300), qRgb(0, 255, 0));
  EXPECT_EQ(page.pixel(400, 402), qRgb(0, 255, 0));
}

}  // namespace
}  // namespace qv
