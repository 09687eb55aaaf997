#pragma once
// What a widget draws, as drawing calls: a paint device whose engine keeps
// every line (also each edge of a polyline) and every text with its pen
// colour, in the widget's coordinates. A test of a graph then asks whether
// its curves and names were drawn, independently of pixels, antialiasing and
// the machine's fonts (a text is kept as its characters, not its glyphs).

#include <gtest/gtest.h>

#include <QColor>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/result_graph.h"

namespace qv::testing {

class PaintedCalls : public QPaintDevice {
 public:
  struct Line {
    QLineF line;
    QColor colour;
  };
  struct Text {
    QString text;
    QPointF at;
    QColor colour;
  };

  explicit PaintedCalls(QSize size) : size_(size), engine_(std::make_unique<Engine>(*this)) {}
  // Whatever `widget` draws when it paints itself whole.
  explicit PaintedCalls(QWidget& widget) : PaintedCalls(widget.size()) { widget.render(this); }
  ~PaintedCalls() override = default;

  QPaintEngine* paintEngine() const override { return engine_.get(); }

  std::vector<Line> lines;
  std::vector<Text> texts;
  std::vector<QRectF> frames;  // rectangles drawn with a visible pen

  std::vector<QLineF> LinesIn(const QColor& colour) const {
    std::vector<QLineF> out;
    for (const Line& l : lines)
      if (l.colour.rgb() == colour.rgb()) out.push_back(l.line);
    return out;
  }
  const Text* FindText(const QString& text) const {
    for (const Text& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY: return 96;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      case PdmDepth: return 32;
      case PdmNumColors: return 0;
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    explicit Engine(PaintedCalls& calls) : QPaintEngine(AllFeatures), calls_(calls) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& s) override {
      if (s.state() & DirtyPen) pen_ = s.pen();
      if (s.state() & DirtyTransform) transform_ = s.transform();
    }
    void drawLines(const QLineF* l, int n) override {
      for (int i = 0; i < n; ++i) calls_.lines.push_back({transform_.map(l[i]), pen_.color()});
    }
    void drawPolygon(const QPointF* p, int n, PolygonDrawMode mode) override {
      if (mode != PolylineMode) return;
      for (int i = 0; i + 1 < n; ++i) calls_.lines.push_back({transform_.map(QLineF(p[i], p[i + 1])), pen_.color()});
    }
    void drawTextItem(const QPointF& p, const QTextItem& ti) override {
      calls_.texts.push_back({ti.text(), transform_.map(p), pen_.color()});
    }
    // A rectangle's outline (a graph's frame) counts; its filling does not.
    void drawRects(const QRectF* r, int n) override {
      if (pen_.style() == Qt::NoPen) return;
      for (int i = 0; i < n; ++i) calls_.frames.push_back(transform_.mapRect(r[i]));
    }
    // Areas, marks and pictures are not what these tests ask about.
    void drawEllipse(const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    Type type() const override { return User; }

   private:
    PaintedCalls& calls_;
    QPen pen_;
    QTransform transform_;
  };

  QSize size_;
  std::unique_ptr<Engine> engine_;
};

// A graph's axes as drawn: its frame (the rectangle drawn with a visible pen)
// and the four numbers its range labels state. The x range's two stand
// lowest, on one line under the frame (the least on the left); the y range's
// two above them, beside the frame (the greatest on top). Told apart by where
// they stand relative to each other, so not by the size of the machine's font.
struct DrawnAxes {
  QRectF frame;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

inline ::testing::AssertionResult ReadAxes(const PaintedCalls& calls, DrawnAxes& axes) {
  if (calls.frames.empty()) return ::testing::AssertionFailure() << "no frame drawn";
  axes.frame = calls.frames.front();
  for (const QRectF& f : calls.frames)
    if (f.width() * f.height() > axes.frame.width() * axes.frame.height()) axes.frame = f;
  std::vector<std::pair<QPointF, double>> labels;
  for (const PaintedCalls::Text& t : calls.texts) {
    bool number = false;
    const double v = t.text.toDouble(&number);
    if (number) labels.emplace_back(t.at, v);
  }
  if (labels.size() != 4) return ::testing::AssertionFailure() << labels.size() << " numbers drawn, not 4 range labels";
  std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.first.y() < b.first.y(); });
  const auto& [ymaxAt, ymax] = labels[0];
  const auto& [yminAt, ymin] = labels[1];
  const bool xInOrder = labels[2].first.x() < labels[3].first.x();
  axes.xmin = labels[xInOrder ? 2 : 3].second;
  axes.xmax = labels[xInOrder ? 3 : 2].second;
  axes.ymin = ymin;
  axes.ymax = ymax;
  if (labels[2].first.y() != labels[3].first.y() || yminAt.y() >= labels[2].first.y() ||
      std::max(ymaxAt.x(), yminAt.x()) >= axes.frame.left())
    return ::testing::AssertionFailure() << "range labels not under and beside the frame";
  if (axes.xmax <= axes.xmin || axes.ymax <= axes.ymin)
    return ::testing::AssertionFailure() << "range labels x " << axes.xmin << ".." << axes.xmax << ", y " << axes.ymin
                                         << ".." << axes.ymax;
  return ::testing::AssertionSuccess();
}

// Whether `lines` draw one curve through `points` in their order, each point
// where the axes put it: a blank graph, a missing point, points out of order,
// a point beyond the axes or a curve drawn against another range than the
// labels state all fail.
inline ::testing::AssertionResult CurveOnAxes(const std::vector<QLineF>& lines, const std::vector<QPointF>& points,
                                              const DrawnAxes& axes) {
  if (points.size() < 2) return ::testing::AssertionFailure() << "fewer than two points to draw";
  if (lines.size() != points.size() - 1)
    return ::testing::AssertionFailure() << lines.size() << " lines for " << points.size() << " points";
  std::vector<QPointF> drawn{lines.front().p1()};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && QLineF(lines[i - 1].p2(), lines[i].p1()).length() > 0.01)
      return ::testing::AssertionFailure() << "the curve breaks after line " << i - 1;
    drawn.push_back(lines[i].p2());
  }
  const QRectF& f = axes.frame;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const QPointF& d = drawn[i];
    if (!f.adjusted(-0.5, -0.5, 0.5, 0.5).contains(d))
      return ::testing::AssertionFailure() << "point " << i << " drawn at " << d.x() << "," << d.y()
                                           << " outside the frame";
    const QPointF expected(f.left() + (points[i].x() - axes.xmin) / (axes.xmax - axes.xmin) * f.width(),
                           f.bottom() - (points[i].y() - axes.ymin) / (axes.ymax - axes.ymin) * f.height());
    if (std::fabs(d.x() - expected.x()) > 0.5 || std::fabs(d.y() - expected.y()) > 0.5)
      return ::testing::AssertionFailure() << "point " << i << " (" << points[i].x() << "," << points[i].y()
                                           << ") drawn at " << d.x() << "," << d.y() << " instead of " << expected.x()
                                           << "," << expected.y() << " on axes x " << axes.xmin << ".." << axes.xmax
                                           << ", y " << axes.ymin << ".." << axes.ymax;
  }
  return ::testing::AssertionSuccess();
}

// A power test's result graph as drawn: both axis captions, each element's
// curve in its colour through its points, and, when `names` are given, each
// element's name in its colour on the right half of the graph.
inline void ExpectResultGraphDrawn(ResultGraph& graph, const std::string& xCaption, const std::string& yCaption,
                                   const std::vector<std::string>& names) {
  // A window never shown has not laid its graph out yet.
  graph.resize(graph.size().expandedTo(graph.minimumSize()));
  const PaintedCalls calls(graph);
  const QRectF area(QPointF(0, 0), graph.size());
  DrawnAxes axes;
  ASSERT_TRUE(ReadAxes(calls, axes));
  EXPECT_NE(calls.FindText(QString::fromStdString(xCaption)), nullptr) << xCaption;
  EXPECT_NE(calls.FindText(QString::fromStdString(yCaption)), nullptr) << yCaption;
  ASSERT_FALSE(graph.Elements().empty());
  for (std::size_t e = 0; e < graph.Elements().size(); ++e) {
    SCOPED_TRACE("element " + std::to_string(e));
    const ResultGraph::Element& el = graph.Elements()[e];
    EXPECT_TRUE(CurveOnAxes(calls.LinesIn(el.colour), el.points, axes));
    if (names.empty()) continue;
    ASSERT_LT(e, names.size());
    const PaintedCalls::Text* name = calls.FindText(QString::fromStdString(names[e]));
    ASSERT_NE(name, nullptr) << names[e];
    EXPECT_EQ(name->colour.rgb(), el.colour.rgb());
    EXPECT_GT(name->at.x(), area.center().x());
    EXPECT_TRUE(area.contains(name->at));
  }
}

}  // namespace qv::testing
