#include "platform/canvas.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qv
