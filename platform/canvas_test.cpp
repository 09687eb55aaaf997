#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/qt_app.h"

namespace qv {
namespace {

int Count(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

TEST(Canvas, LinesAndBoxesFollowTheDeviceRule) {
  testing::EnsureQtApp();
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  PenState pen;
  {
    Canvas c(img, pen);
    c.Line(5, 10, 5, 20);  // the end point is not drawn: 10 pixels
  }
  EXPECT_EQ(Count(img, Qt::black), 10);
  EXPECT_EQ(img.pixelColor(5, 10), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(5, 20), QColor(Qt::white));

  img.fill(Qt::white);
  {
    Canvas c(img, pen);
    c.Rectangle(10, 10, 20, 15);  // covers 10..19 by 10..14
  }
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(19, 14), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(20, 14), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(19, 15), QColor(Qt::white));

  // The pen state stays between passes and applies to arcs too.
  img.fill(Qt::white);
  pen.ForeColor = 0x0000FF;  // red
  pen.DrawStyle = 2;         // dotted
  {
    Canvas c(img, pen);
    c.Arc(20, 20, 15, 0, 3.14159265 / 2);
  }
  const int dotted = Count(img, Qt::red);
  img.fill(Qt::white);
  pen.DrawStyle = 0;
  {
    Canvas c(img, pen);
    c.Arc(20, 20, 15, 0, 3.14159265 / 2);
  }
  EXPECT_GT(dotted, 0);
  EXPECT_LT(dotted, Count(img, Qt::red));
}

// Pens and fonts are kept between primitives: a change of colour, style,
// width or font between two primitives of one pass still takes effect.
TEST(Canvas, PenAndFontChangesWithinAPassTakeEffect) {
  testing::EnsureQtApp();
  QImage img(60, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  PenState pen;
  double small = 0, big = 0;
  {
    Canvas dc(img, pen);
    pen.ForeColor = 0x0000FF;
    dc.Line(0, 5, 50, 5);
    pen.ForeColor = 0x00FF00;
    dc.Line(0, 10, 50, 10);
    dc.Rectangle(2, 20, 12, 30, 0xFF0000);  // filled blue
    dc.Rectangle(20, 20, 30, 30);           // outline only: the fill is not kept
    pen.DrawWidth = 3;
    dc.Line(40, 15, 40, 35);
    small = dc.TextHeight("I");
    pen.FontSize = 20;
    big = dc.TextHeight("I");
  }
  EXPECT_EQ(img.pixelColor(10, 5), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::green));
  EXPECT_EQ(img.pixelColor(6, 25), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(25, 25), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(41, 25), QColor(Qt::green));  // three pixels wide
  EXPECT_GT(big, small);
}


// Measures are kept between passes, and the store of them is started afresh
// when a running sweep has brought too many different readouts: a text
// measured and drawn after that must still measure and draw as at first.
TEST(Canvas, TextsMeasureAndDrawTheSameAfterManyDifferentTexts) {
  testing::EnsureQtApp();
  PenState pen;
  QImage first(80, 30, QImage::Format_RGB32), later(80, 30, QImage::Format_RGB32);
  first.fill(Qt::white);
  later.fill(Qt::white);
  double width = 0, height = 0;
  {
    Canvas dc(first, pen);
    width = dc.TextWidth("12.345");
    height = dc.TextHeight("12.345");
    dc.Print(2, 2, "12.345");
  }
  {
    QImage scratch(10, 10, QImage::Format_RGB32);
    Canvas dc(scratch, pen);
    for (int i = 0; i < 5000; ++i) dc.TextWidth(std::to_string(i * 0.001));
  }
  {
    Canvas dc(later, pen);
    EXPECT_EQ(dc.TextWidth("12.345"), width);
    EXPECT_EQ(dc.TextHeight("12.345"), height);
    dc.Print(2, 2, "12.345");  // measured afresh inside the drawing call
  }
  EXPECT_TRUE(first == later);
  EXPECT_LT(Count(later, Qt::white), 80 * 30);
}

}  // namespace
}  // namespace qv
