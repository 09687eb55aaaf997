#include "tools/result_graph.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <vector>

#include "tests/painted_calls.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

using testing::CurveOnAxes;
using testing::DrawnAxes;
using testing::PaintedCalls;
using testing::ReadAxes;

// The result graph's curves stand where its range labels put them.
TEST(ResultGraphDrawing, CurvesStandOnTheAxesTheLabelsState) {
  testing::EnsureQtApp();
  ResultGraph graph(nullptr);
  graph.resize(400, 300);
  graph.SetCaptions("Pin (dBm)", "(dB/dBm)");
  graph.SetRange(-22, 1, -5, 15);
  graph.SetElement(0, QColor(0, 0, 255), "Gain");
  graph.SetElement(1, QColor(255, 0, 0), "Pout");
  graph.ShowNames(true);
  for (int k = 0; k <= 20; ++k) {
    graph.Plot(0, -21 + k, 10 - 0.01 * k * k);
    graph.Plot(1, -21 + k, -4 + 0.9 * k);
  }
  testing::ExpectResultGraphDrawn(graph, "Pin (dBm)", "(dB/dBm)", {"Gain", "Pout"});

  const PaintedCalls calls(graph);
  DrawnAxes axes;
  ASSERT_TRUE(ReadAxes(calls, axes));
  EXPECT_EQ(axes.xmin, -22);
  EXPECT_EQ(axes.xmax, 1);
  EXPECT_EQ(axes.ymin, -5);
  EXPECT_EQ(axes.ymax, 15);
}

// A drawing faked call by call: a frame, its four range labels, and a curve
// placed against the range `curveRange` (x0, x1, y0, y1), which may differ
// from what the labels state. Every curve stays inside the frame, so only a
// check against the labels tells them apart.
struct Faked {
  const char* what;
  double curveRange[4];
  bool onAxes;
};

TEST(ResultGraphCheck, ACurveDrawnAgainstAnotherRangeThanTheAxesFails) {
  testing::EnsureQtApp();
  const std::vector<QPointF> points = {{2, 1}, {4, 2}, {6, 2.5}, {8, 4}};  // on axes x 0..10, y 0..5
  const Faked cases[] = {
      {"the labelled range", {0, 10, 0, 5}, true},
      {"a wider x range", {0, 20, 0, 5}, false},
      {"x shifted", {1, 11, 0, 5}, false},
      {"a wider y range", {0, 10, 0, 6}, false},
      {"y upside down", {0, 10, 5, 0}, false},
  };
  const QRectF frame(50, 12, 300, 200);
  for (const Faked& c : cases) {
    SCOPED_TRACE(c.what);
    PaintedCalls calls(QSize(400, 260));
    {
      QPainter g(&calls);
      g.setPen(Qt::black);
      g.drawRect(frame);
      g.drawText(QRectF(0, frame.bottom() + 2, 100, 16), Qt::AlignLeft, "0");
      g.drawText(QRectF(frame.right() - 100, frame.bottom() + 2, 100, 16), Qt::AlignRight, "10");
      g.drawText(QRectF(0, frame.bottom() - 16, 46, 16), Qt::AlignRight, "0");
      g.drawText(QRectF(0, frame.top(), 46, 16), Qt::AlignRight, "5");
      const double* r = c.curveRange;
      auto at = [&](const QPointF& p) {
        return QPointF(frame.left() + (p.x() - r[0]) / (r[1] - r[0]) * frame.width(),
                       frame.bottom() - (p.y() - r[2]) / (r[3] - r[2]) * frame.height());
      };
      g.setPen(Qt::blue);
      for (std::size_t i = 1; i < points.size(); ++i) g.drawLine(at(points[i - 1]), at(points[i]));
    }
    DrawnAxes axes;
    ASSERT_TRUE(ReadAxes(calls, axes));
    EXPECT_EQ(axes.frame, frame);
    const ::testing::AssertionResult verdict = CurveOnAxes(calls.LinesIn(Qt::blue), points, axes);
    if (c.onAxes) {
      EXPECT_TRUE(verdict);
    } else {
      EXPECT_FALSE(verdict);
    }
  }
}

}  // namespace
}  // namespace qv
