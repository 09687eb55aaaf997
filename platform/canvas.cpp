#include "platform/canvas.h"

#include <QFontMetricsF>
#include <cmath>

#include "platform/controls.h"

namespace qv {

namespace {
constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch
}

QColor Canvas::ToQColor(std::int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

Canvas::Canvas(QImage& image, PenState& p) : pen(p), image_(image) {
  image_.setDotsPerMeterX(kDotsPerMeter96);
  image_.setDotsPerMeterY(kDotsPerMeter96);
  painter_ = std::make_unique<QPainter>(&image_);
}

Canvas::~Canvas() = default;

void Canvas::ApplyPen() {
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
}

void Canvas::ApplyFont() {
  QFont f = painter_->font();
  f.setPointSizeF(pen.FontSize > 0 ? pen.FontSize : 1);
  f.setBold(pen.FontBold);
  painter_->setFont(f);
}

void Canvas::MoveTo(int x, int y) { curX_ = x, curY_ = y; }

void Canvas::LineTo(int x, int y) {
  ApplyPen();
  // With a flat cap the end point itself stays undrawn, as the device rule wants.
  if (x != curX_ || y != curY_) painter_->drawLine(QPoint(curX_, curY_), QPoint(x, y));
  curX_ = x, curY_ = y;
}

void Canvas::Line(int x1, int y1, int x2, int y2) {
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void Canvas::Rectangle(int left, int top, int right, int bottom, std::int32_t fill) {
  ApplyPen();
  if (fill >= 0) painter_->setBrush(ToQColor(fill));
  // The device rectangle covers left..right-1 and top..bottom-1; the outline
  // of a Qt rectangle adds the pen width to its size.
  painter_->drawRect(QRect(left, top, right - 1 - left, bottom - 1 - top));
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  ApplyPen();
  painter_->drawEllipse(QRect(left, top, right - 1 - left, bottom - 1 - top));
}

void Canvas::Circle(double cx, double cy, double radius) {
  ApplyPen();
  painter_->drawEllipse(QPointF(cx, cy), radius, radius);
}

void Canvas::Arc(double cx, double cy, double radius, double startRad, double endRad) {
  ApplyPen();
  double span = endRad - startRad;
  while (span < 0) span += 2 * M_PI;
  const QRectF box(cx - radius, cy - radius, 2 * radius, 2 * radius);
  painter_->drawArc(box, static_cast<int>(std::lround(startRad * 180 / M_PI * 16)),
                    static_cast<int>(std::lround(span * 180 / M_PI * 16)));
}

void Canvas::FillRect(int left, int top, int right, int bottom, std::int32_t colour) {
  painter_->fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ToQColor(colour));
}

void Canvas::SetPixel(int x, int y, std::int32_t colour) {
  if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.setPixelColor(x, y, ToQColor(colour));
}

void Canvas::Print(double x, double y, const std::string& text) {
  ApplyFont();
  painter_->setPen(ToQColor(pen.ForeColor));
  const QFontMetricsF m(painter_->font(), &image_);
  painter_->drawText(QPointF(x, y + m.ascent()), Latin1(text));
}

double Canvas::TextWidth(const std::string& text) {
  ApplyFont();
  return QFontMetricsF(painter_->font(), &image_).horizontalAdvance(Latin1(text));
}

double Canvas::TextHeight(const std::string& text) {
  ApplyFont();
  (void)text;
  return QFontMetricsF(painter_->font(), &image_).height();
}

}  // namespace qv
