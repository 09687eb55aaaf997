#include "platform/canvas.h"

#include <QFontMetricsF>
#include <cmath>

#include "platform/controls.h"

namespace qv {

namespace {
constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch
}

QColor Canvas::ToQColor(std::int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

bool SameOp(const CanvasOp& a, const CanvasOp& b) {
  const PenState &p = a.pen, &q = b.pen;
  return a.kind == b.kind && p.ForeColor == q.ForeColor && p.DrawStyle == q.DrawStyle && p.DrawWidth == q.DrawWidth &&
         p.FontSize == q.FontSize && p.FontBold == q.FontBold && std::equal(a.i, a.i + 4, b.i) &&
         a.colour == b.colour && std::equal(a.d, a.d + 5, b.d) && a.text == b.text && a.points == b.points;
}

QRect SegmentBox(const CanvasOp& poly, int j) {
  const int m = std::max<int>(1, poly.pen.DrawWidth) + 1;
  const QPoint a = poly.points[static_cast<size_t>(j - 1)], b = poly.points[static_cast<size_t>(j)];
  return QRect(QPoint(std::min(a.x(), b.x()) - m, std::min(a.y(), b.y()) - m),
               QPoint(std::max(a.x(), b.x()) + m, std::max(a.y(), b.y()) + m));
}

int Canvas::Margin() const { return std::max<int>(1, pen.DrawWidth) + 1; }

CanvasOp& Canvas::Record(CanvasOp::Kind kind, QRect box) {
  CanvasOp& op = record_->emplace_back();
  op.kind = kind;
  op.pen = pen;
  op.box = box;
  return op;
}

void Canvas::Replay(const CanvasOp& op) {
  pen = op.pen;
  switch (op.kind) {
    case CanvasOp::kLine: Line(op.i[0], op.i[1], op.i[2], op.i[3]); break;
    case CanvasOp::kPolyline: {
      std::vector<std::int32_t> xs, ys;
      for (const QPoint& p : op.points) xs.push_back(p.x()), ys.push_back(p.y());
      Polyline(xs.data(), ys.data(), static_cast<int>(xs.size()));
      break;
    }
    case CanvasOp::kRectangle: Rectangle(op.i[0], op.i[1], op.i[2], op.i[3], op.colour); break;
    case CanvasOp::kEllipse: Ellipse(op.i[0], op.i[1], op.i[2], op.i[3]); break;
    case CanvasOp::kCircle: Circle(op.d[0], op.d[1], op.d[2]); break;
    case CanvasOp::kArc: Arc(op.d[0], op.d[1], op.d[2], op.d[3], op.d[4]); break;
    case CanvasOp::kFillRect: FillRect(op.i[0], op.i[1], op.i[2], op.i[3], op.colour); break;
    case CanvasOp::kPixel: SetPixel(op.i[0], op.i[1], op.colour); break;
    case CanvasOp::kText: Print(op.d[0], op.d[1], op.text); break;
  }
}

void Canvas::ReplaySegments(const CanvasOp& poly, const QRegion& region) {
  pen = poly.pen;
  const int n = static_cast<int>(poly.points.size());
  const QRect bounds = region.boundingRect();
  const auto meets = [&](int j) {
    const QRect b = SegmentBox(poly, j);
    return b.intersects(bounds) && region.intersects(b);
  };
  std::vector<std::int32_t> xs, ys;
  int j = 1;
  while (j < n) {
    if (!meets(j)) {
      ++j;
      continue;
    }
    const int first = j - 1;
    while (j < n && meets(j)) ++j;
    xs.clear(), ys.clear();
    for (int k = first; k < j; ++k) xs.push_back(poly.points[static_cast<size_t>(k)].x()), ys.push_back(poly.points[static_cast<size_t>(k)].y());
    Polyline(xs.data(), ys.data(), static_cast<int>(xs.size()));
  }
}

Canvas::Canvas(QImage& image, PenState& p, std::vector<CanvasOp>* record) : pen(p), image_(image), record_(record) {
  image_.setDotsPerMeterX(kDotsPerMeter96);
  image_.setDotsPerMeterY(kDotsPerMeter96);
  painter_ = std::make_unique<QPainter>(&image_);
}

Canvas::~Canvas() = default;

void Canvas::ApplyPen() {
  if (penSet_ && applied_.ForeColor == pen.ForeColor && applied_.DrawStyle == pen.DrawStyle &&
      applied_.DrawWidth == pen.DrawWidth) {
    return;
  }
  QPen qpen(ToQColor(pen.ForeColor));
  qpen.setWidth(std::max<int>(1, pen.DrawWidth));
  switch (pen.DrawStyle) {
    case 1: qpen.setStyle(Qt::DashLine); break;
    case 2: qpen.setStyle(Qt::DotLine); break;
    case 3: qpen.setStyle(Qt::DashDotLine); break;
    case 4: qpen.setStyle(Qt::DashDotDotLine); break;
    case 5: qpen.setStyle(Qt::NoPen); break;
    default: qpen.setStyle(Qt::SolidLine); break;
  }
  qpen.setCapStyle(Qt::FlatCap);
  painter_->setPen(qpen);
  painter_->setBrush(Qt::NoBrush);
  applied_ = pen;
  penSet_ = true;
}

void Canvas::ApplyFont() {
  if (fontSet_ && fontSize_ == pen.FontSize && fontBold_ == pen.FontBold) return;
  QFont f = painter_->font();
  f.setPointSizeF(pen.FontSize > 0 ? pen.FontSize : 1);
  f.setBold(pen.FontBold);
  painter_->setFont(f);
  metrics_ = std::make_unique<QFontMetricsF>(painter_->font(), &image_);
  fontSize_ = pen.FontSize;
  fontBold_ = pen.FontBold;
  fontSet_ = true;
}

const QFontMetricsF& Canvas::Metrics() {
  ApplyFont();
  return *metrics_;
}

void Canvas::MoveTo(int x, int y) { curX_ = x, curY_ = y; }

void Canvas::LineTo(int x, int y) {
  if (record_) {
    if (x != curX_ || y != curY_) {
      const int m = Margin();
      CanvasOp& op = Record(CanvasOp::kLine, QRect(QPoint(std::min(x, curX_) - m, std::min(y, curY_) - m),
                                                   QPoint(std::max(x, curX_) + m, std::max(y, curY_) + m)));
      op.i[0] = curX_, op.i[1] = curY_, op.i[2] = x, op.i[3] = y;
    }
    curX_ = x, curY_ = y;
    return;
  }
  ApplyPen();
  // With a flat cap the end point itself stays undrawn, as the device rule wants.
  if (x != curX_ || y != curY_) painter_->drawLine(QPoint(curX_, curY_), QPoint(x, y));
  curX_ = x, curY_ = y;
}

void Canvas::Polyline(const std::int32_t* xs, const std::int32_t* ys, int n) {
  if (n < 1) return;
  if (record_) {
    CanvasOp& op = Record(CanvasOp::kPolyline, QRect());
    op.points.resize(static_cast<size_t>(n));
    int x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 0; i < n; ++i) {
      op.points[static_cast<size_t>(i)] = QPoint(xs[i], ys[i]);
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]), y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    const int m = Margin();
    op.box = QRect(QPoint(x0 - m, y0 - m), QPoint(x1 + m, y1 + m));
    curX_ = xs[n - 1], curY_ = ys[n - 1];
    return;
  }
  ApplyPen();
  // One pen for the whole trace; each segment is still a line of its own (a
  // joined polyline is rasterised a little differently), and a point that
  // repeats the one before draws nothing, as a line to the current position.
  for (int i = 1; i < n; ++i) {
    if (xs[i] != xs[i - 1] || ys[i] != ys[i - 1]) painter_->drawLine(QPoint(xs[i - 1], ys[i - 1]), QPoint(xs[i], ys[i]));
  }
  curX_ = xs[n - 1], curY_ = ys[n - 1];
}

void Canvas::Line(int x1, int y1, int x2, int y2) {
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void Canvas::Rectangle(int left, int top, int right, int bottom, std::int32_t fill) {
  if (record_) {
    const int m = Margin();
    CanvasOp& op = Record(CanvasOp::kRectangle, QRect(QPoint(std::min(left, right) - m, std::min(top, bottom) - m),
                                                      QPoint(std::max(left, right) + m, std::max(top, bottom) + m)));
    op.i[0] = left, op.i[1] = top, op.i[2] = right, op.i[3] = bottom, op.colour = fill;
    return;
  }
  ApplyPen();
  if (fill >= 0) painter_->setBrush(ToQColor(fill));
  // The device rectangle covers left..right-1 and top..bottom-1; the outline
  // of a Qt rectangle adds the pen width to its size.
  painter_->drawRect(QRect(left, top, right - 1 - left, bottom - 1 - top));
  if (fill >= 0) painter_->setBrush(Qt::NoBrush);
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  if (record_) {
    const int m = Margin();
    CanvasOp& op = Record(CanvasOp::kEllipse, QRect(QPoint(std::min(left, right) - m, std::min(top, bottom) - m),
                                                    QPoint(std::max(left, right) + m, std::max(top, bottom) + m)));
    op.i[0] = left, op.i[1] = top, op.i[2] = right, op.i[3] = bottom;
    return;
  }
  ApplyPen();
  painter_->drawEllipse(QRect(left, top, right - 1 - left, bottom - 1 - top));
}

void Canvas::Circle(double cx, double cy, double radius) {
  if (record_) {
    const double m = Margin() + std::fabs(radius) + 1;
    CanvasOp& op = Record(CanvasOp::kCircle, QRectF(QPointF(cx - m, cy - m), QPointF(cx + m, cy + m)).toAlignedRect());
    op.d[0] = cx, op.d[1] = cy, op.d[2] = radius;
    return;
  }
  ApplyPen();
  painter_->drawEllipse(QPointF(cx, cy), radius, radius);
}

void Canvas::Arc(double cx, double cy, double radius, double startRad, double endRad) {
  if (record_) {
    const double m = Margin() + std::fabs(radius) + 1;
    CanvasOp& op = Record(CanvasOp::kArc, QRectF(QPointF(cx - m, cy - m), QPointF(cx + m, cy + m)).toAlignedRect());
    op.d[0] = cx, op.d[1] = cy, op.d[2] = radius, op.d[3] = startRad, op.d[4] = endRad;
    return;
  }
  ApplyPen();
  double span = endRad - startRad;
  while (span < 0) span += 2 * M_PI;
  const QRectF box(cx - radius, cy - radius, 2 * radius, 2 * radius);
  painter_->drawArc(box, static_cast<int>(std::lround(startRad * 180 / M_PI * 16)),
                    static_cast<int>(std::lround(span * 180 / M_PI * 16)));
}

void Canvas::FillRect(int left, int top, int right, int bottom, std::int32_t colour) {
  if (record_) {
    CanvasOp& op = Record(CanvasOp::kFillRect, QRect(QPoint(std::min(left, right) - 1, std::min(top, bottom) - 1),
                                                     QPoint(std::max(left, right) + 1, std::max(top, bottom) + 1)));
    op.i[0] = left, op.i[1] = top, op.i[2] = right, op.i[3] = bottom, op.colour = colour;
    return;
  }
  painter_->fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ToQColor(colour));
}

void Canvas::SetPixel(int x, int y, std::int32_t colour) {
  if (record_) {
    CanvasOp& op = Record(CanvasOp::kPixel, QRect(x - 1, y - 1, 3, 3));
    op.i[0] = x, op.i[1] = y, op.colour = colour;
    return;
  }
  if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.setPixelColor(x, y, ToQColor(colour));
}

void Canvas::Print(double x, double y, const std::string& text) {
  const double ascent = Metrics().ascent();
  if (record_) {
    // The advance box and the ink box, with room for smoothed edges.
    const QString t = Latin1(text);
    const QRectF advance(x, y, metrics_->horizontalAdvance(t), metrics_->height());
    const QRectF ink = metrics_->boundingRect(t).translated(x, y + ascent);
    CanvasOp& op = Record(CanvasOp::kText, advance.united(ink).toAlignedRect().adjusted(-3, -3, 3, 3));
    op.d[0] = x, op.d[1] = y, op.text = text;
    return;
  }
  // Text takes a plain pen of the colour; the line pen is set again before the next line.
  painter_->setPen(ToQColor(pen.ForeColor));
  penSet_ = false;
  painter_->drawText(QPointF(x, y + ascent), Latin1(text));
}

double Canvas::TextWidth(const std::string& text) { return Metrics().horizontalAdvance(Latin1(text)); }

double Canvas::TextHeight(const std::string& text) {
  (void)text;
  return Metrics().height();
}

}  // namespace qv
