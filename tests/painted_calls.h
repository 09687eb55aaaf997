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
#include <cmath>
#include <memory>
#include <string>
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
    // Areas, marks and pictures are not what these tests ask about.
    void drawRects(const QRectF*, int) override {}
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

// Whether `lines` draw one curve through `points` in their order, each point
// placed by one scale and offset per axis (x growing to the right, y upwards)
// inside `area`: a blank graph, a missing point, points out of order or
// drawn against another range all fail.
inline ::testing::AssertionResult CurveThrough(const std::vector<QLineF>& lines, const std::vector<QPointF>& points,
                                               const QRectF& area) {
  if (points.size() < 2) return ::testing::AssertionFailure() << "fewer than two points to draw";
  if (lines.size() != points.size() - 1)
    return ::testing::AssertionFailure() << lines.size() << " lines for " << points.size() << " points";
  std::vector<QPointF> drawn{lines.front().p1()};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0 && QLineF(lines[i - 1].p2(), lines[i].p1()).length() > 0.01)
      return ::testing::AssertionFailure() << "the curve breaks after line " << i - 1;
    drawn.push_back(lines[i].p2());
  }
  for (const QPointF& d : drawn)
    if (!area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(d))
      return ::testing::AssertionFailure() << "a point drawn at " << d.x() << "," << d.y() << " outside the graph";
  // One axis at a time: the scale from the two points furthest apart.
  for (const bool x : {true, false}) {
    auto value = [x](const QPointF& p) { return x ? p.x() : p.y(); };
    std::size_t lo = 0, hi = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (value(points[i]) < value(points[lo])) lo = i;
      if (value(points[i]) > value(points[hi])) hi = i;
    }
    const double span = value(points[hi]) - value(points[lo]);
    const double scale = span == 0 ? 0 : (value(drawn[hi]) - value(drawn[lo])) / span;
    if (span != 0 && (x ? scale <= 0 : scale >= 0))
      return ::testing::AssertionFailure() << (x ? "x" : "y") << " axis drawn the wrong way";
    for (std::size_t i = 0; i < points.size(); ++i) {
      const double expected = value(drawn[lo]) + scale * (value(points[i]) - value(points[lo]));
      if (std::fabs(value(drawn[i]) - expected) > 0.5)
        return ::testing::AssertionFailure() << "point " << i << " drawn at " << (x ? "x " : "y ") << value(drawn[i])
                                             << " instead of " << expected;
    }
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
  EXPECT_NE(calls.FindText(QString::fromStdString(xCaption)), nullptr) << xCaption;
  EXPECT_NE(calls.FindText(QString::fromStdString(yCaption)), nullptr) << yCaption;
  ASSERT_FALSE(graph.Elements().empty());
  for (std::size_t e = 0; e < graph.Elements().size(); ++e) {
    SCOPED_TRACE("element " + std::to_string(e));
    const ResultGraph::Element& el = graph.Elements()[e];
    EXPECT_TRUE(CurveThrough(calls.LinesIn(el.colour), el.points, area));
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
