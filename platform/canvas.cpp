/*
 * Draws lines, shapes, arcs and text in the picture's current pen, either at once on the canvas's
 * image or by appending each one as a CanvasItem to a record for a later Paint. Every public
 * drawing call builds an item with a copy of the pen and a box bounding its pixels, then passes it
 * to Add, which records it or paints it. The painter is opened on the first painted item and lives
 * until the Canvas is destroyed. Text measures and layouts come from one table shared by all
 * canvases, keyed by text, size and boldness.
 */
#include "platform/canvas.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QStaticText>
#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>

namespace qv {

namespace {

// A text in one font, laid out once: the graph draws the same few dozen
// texts pass after pass, and laying a text out costs more than drawing it.
struct KeptText {
  // The application font resolved for the 96-dot-per-inch device, with the pen's size and
  // boldness; Paint draws with it.
  QFont font;
  QStaticText layout;
  double advance = 0, height = 0, ascent = 0;
  // Example: the ink of a text sits mostly above the base line, so its top is negative; Print
  // shifts it down by the ascent.
  QRectF ink;  // relative to the start of the base line
};

struct TextKey {
  std::string text;
  double size;
  bool bold;
  bool operator==(const TextKey&) const = default;
};
struct TextKeyHash {
  size_t operator()(const TextKey& k) const {
    return std::hash<std::string>()(k.text) ^ (std::hash<double>()(k.size) * 31) ^ (k.bold ? 0x9E37u : 0u);
  }
};

// Readouts of a sweep running all day bring new texts without end: the table
// starts afresh now and then rather than grow.
constexpr size_t kMostKeptTexts = 4096;

// Returns the cached entry or measures, lays out and stores a new one; the reference stays valid
// only until the table is next cleared.
const KeptText& Kept(const std::string& text, double size, bool bold) {
  static QFont base;
  static std::unordered_map<TextKey, KeptText, TextKeyHash> texts;
  const QFont app = QGuiApplication::font();
  // Every kept font derives from the application font, so any change to that font makes all kept
  // measures stale.
  if (!(base == app)) {
    texts.clear();
    base = app;
  }
  TextKey key{text, size, bold};
  const auto it = texts.find(key);
  if (it != texts.end()) return it->second;
  // When full, the whole table goes before the insert: with 4096 kept texts, a new text leaves the
  // table holding just that one.
  if (texts.size() >= kMostKeptTexts) texts.clear();
  // Measured and laid out for a 96-dot-per-inch device, as every canvas image is.
  static QImage device = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    i.setDotsPerMeterX(kCanvasDotsPerMeter);
    i.setDotsPerMeterY(kCanvasDotsPerMeter);
    return i;
  }();
  QFont f(app, &device);
  // A size of zero or less is measured as 1 point.
  f.setPointSizeF(size > 0 ? size : 1);
  f.setBold(bold);
  KeptText k;
  k.font = f;
  // Each byte of the text is one Latin-1 character.
  const QString t = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetricsF metrics(f, &device);
  k.advance = metrics.horizontalAdvance(t);
  k.height = metrics.height();
  k.ascent = metrics.ascent();
  k.ink = metrics.boundingRect(t);
  k.layout = QStaticText(t);
  k.layout.setTextFormat(Qt::PlainText);
  // Prepared with the same font and no transform, so drawing it later needs no new layout.
  k.layout.prepare(QTransform(), f);
  return texts.emplace(std::move(key), std::move(k)).first->second;
}

QPen LinePen(const PenState& p) {
  QPen q(Canvas::ToQColor(p.ForeColor));
  // A width of zero or less draws one pixel wide.
  q.setWidth(std::max<int>(1, p.DrawWidth));
  // Any style number outside 1 to 5 draws solid.
  switch (p.DrawStyle) {
    case 1: q.setStyle(Qt::DashLine); break;
    case 2: q.setStyle(Qt::DotLine); break;
    case 3: q.setStyle(Qt::DashDotLine); break;
    case 4: q.setStyle(Qt::DashDotDotLine); break;
    case 5: q.setStyle(Qt::NoPen); break;
    default: q.setStyle(Qt::SolidLine); break;
  }
  // With a flat cap the end point itself stays undrawn, as the device rule wants.
  q.setCapStyle(Qt::FlatCap);
  return q;
}

// Room round a line's points for its width and the painter's rounding.
int Margin(const PenState& p) { return std::max<int>(1, p.DrawWidth) + 1; }

// toAlignedRect rounds outward to whole pixels before the margin widens every side.
QRect Around(const QRectF& r, int m) { return r.toAlignedRect().adjusted(-m, -m, m, m); }

}  // namespace

// Red is the low byte: 0x0000FF gives pure red.
QColor Canvas::ToQColor(std::int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

// A recording canvas leaves its image untouched, its resolution included.
Canvas::Canvas(QImage& image, PenState& p, std::vector<CanvasItem>* record)
    : pen(p), image_(image), record_(record) {
  if (!record_) {
    image_.setDotsPerMeterX(kCanvasDotsPerMeter);
    image_.setDotsPerMeterY(kCanvasDotsPerMeter);
  }
}

Canvas::~Canvas() = default;

// The pen is copied, so later pen changes leave items already made as they were.
CanvasItem Canvas::Item(CanvasItem::Kind kind) const {
  CanvasItem item;
  item.kind = kind;
  item.pen = pen;
  return item;
}

void Canvas::Add(CanvasItem&& item) {
  if (record_) {
    record_->push_back(std::move(item));
    return;
  }
  if (!painter_) painter_ = std::make_unique<QPainter>(&image_);
  Paint(*painter_, item);
}

void Canvas::Paint(QPainter& p, const CanvasItem& item) {
  const auto corners = [&item] {
    // The second corner less one makes an inclusive rectangle: Rectangle(10,10,20,15) gives 10..19
    // by 10..14, which the outline then covers after shrinking by one more for the pen.
    return QRect(item.points[0], QPoint(item.points[1].x() - 1, item.points[1].y() - 1));
  };
  switch (item.kind) {
    case CanvasItem::kPolyline:
      p.setPen(LinePen(item.pen));
      if (item.points.size() == 2) {
        p.drawLine(item.points[0], item.points[1]);
      } else {
        p.drawPolyline(item.points);
      }
      break;
    case CanvasItem::kRectangle:
      // The device rectangle covers left..right-1 and top..bottom-1; the
      // outline of a Qt rectangle adds the pen width to its size.
      p.setPen(LinePen(item.pen));
      // A negative colour leaves the inside unfilled; the brush is cleared afterwards so it does
      // not carry over to later items on the same painter.
      p.setBrush(item.colour >= 0 ? QBrush(ToQColor(item.colour)) : QBrush(Qt::NoBrush));
      p.drawRect(corners().adjusted(0, 0, -1, -1));
      p.setBrush(Qt::NoBrush);
      break;
    case CanvasItem::kEllipse:
      p.setPen(LinePen(item.pen));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(corners().adjusted(0, 0, -1, -1));
      break;
    case CanvasItem::kArc: {
      const double cx = item.d[0], cy = item.d[1], radius = item.d[2];
      double span = item.d[4] - item.d[3];
      while (span < 0) span += 2 * M_PI;
      const int a = static_cast<int>(std::lround(item.d[3] * 180 / M_PI * 16));
      const int alen = static_cast<int>(std::lround(span * 180 / M_PI * 16));
      p.setPen(LinePen(item.pen));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(cx - radius, cy - radius, 2 * radius, 2 * radius), a, alen);
      break;
    }
    case CanvasItem::kText: {
      // Recorded items keep only the string, so the layout is fetched again here.
      const KeptText& k = Kept(item.text, item.pen.FontSize, item.pen.FontBold);
      p.setPen(ToQColor(item.pen.ForeColor));
      p.setFont(k.font);
      // The static text's top-left corner goes at the point, matching Print's placement.
      p.drawStaticText(QPointF(item.d[0], item.d[1]), k.layout);
      break;
    }
  }
}

void Canvas::MoveTo(int x, int y) { curX_ = x, curY_ = y; }

void Canvas::LineTo(int x, int y) {
  // A line to the current position draws nothing.
  if (x != curX_ || y != curY_) {
    CanvasItem item = Item(CanvasItem::kPolyline);
    item.points = QPolygon({QPoint(curX_, curY_), QPoint(x, y)});
    item.box = Around(QRectF(QPointF(curX_, curY_), QPointF(x, y)).normalized(), Margin(pen));
    Add(std::move(item));
  }
  // The position moves even when nothing is drawn.
  curX_ = x, curY_ = y;
}

void Canvas::Polyline(const std::int32_t* xs, const std::int32_t* ys, int n) {
  if (n < 1) return;
  // A single point only moves the current position.
  curX_ = xs[n - 1], curY_ = ys[n - 1];
  if (n < 2) return;
  CanvasItem item = Item(CanvasItem::kPolyline);
  item.points.resize(n);
  int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 0; i < n; ++i) {
    item.points[i] = QPoint(xs[i], ys[i]);
    x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
    y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
  }
  const int m = Margin(pen);
  item.box = QRect(QPoint(x0 - m, y0 - m), QPoint(x1 + m, y1 + m));
  Add(std::move(item));
}

void Canvas::Line(int x1, int y1, int x2, int y2) {
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void Canvas::Rectangle(int left, int top, int right, int bottom, std::int32_t fill) {
  CanvasItem item = Item(CanvasItem::kRectangle);
  item.points = QPolygon({QPoint(left, top), QPoint(right, bottom)});
  item.colour = fill;
  item.box = Around(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized(), Margin(pen));
  Add(std::move(item));
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  CanvasItem item = Item(CanvasItem::kEllipse);
  item.points = QPolygon({QPoint(left, top), QPoint(right, bottom)});
  item.box = Around(QRectF(QPointF(left, top), QPointF(right, bottom)).normalized(), Margin(pen));
  Add(std::move(item));
}

void Canvas::Arc(double cx, double cy, double radius, double startRad, double endRad) {
  CanvasItem item = Item(CanvasItem::kArc);
  item.d[0] = cx, item.d[1] = cy, item.d[2] = radius, item.d[3] = startRad, item.d[4] = endRad;
  const double r = std::fabs(radius);
  // The radius may be negative, hence its absolute value; the margin is one pixel wider than for
  // the straight shapes.
  item.box = Around(QRectF(QPointF(cx - r, cy - r), QPointF(cx + r, cy + r)), Margin(pen) + 1);
  Add(std::move(item));
}

void Canvas::Print(double x, double y, const std::string& text) {
  const KeptText& k = Kept(text, pen.FontSize, pen.FontBold);
  CanvasItem item = Item(CanvasItem::kText);
  item.d[0] = x, item.d[1] = y;
  item.text = text;
  // The advance box, the layout's box and the ink box, with room for smoothed edges.
  const QRectF advance(x, y, k.advance, k.height);
  const QRectF laid(QPointF(x, y), k.layout.size());
  // The ink box is relative to the base line, which lies one ascent below y.
  item.box = Around(advance.united(laid).united(k.ink.translated(x, y + k.ascent)), 3);
  Add(std::move(item));
}

// Measured in the pen's current font size and boldness.
double Canvas::TextWidth(const std::string& text) { return Kept(text, pen.FontSize, pen.FontBold).advance; }

double Canvas::TextHeight(const std::string& text) { return Kept(text, pen.FontSize, pen.FontBold).height; }

}  // namespace qv
