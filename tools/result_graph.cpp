/*
 * Draws up to two series of points, each joined by lines with a dot at every point, inside a frame
 * scaled to an explicit x and y range. Every setter stores its value and schedules a repaint with
 * update, and paintEvent redraws everything from that stored state. Clear goes back to one default
 * element with names hidden, but keeps the range and captions.
 */
#include "tools/result_graph.h"

#include <QPainter>

#include "platform/controls.h"

namespace qv {

// --- graph ----------------------------------------------------------------------

ResultGraph::ResultGraph(QWidget* parent) : QWidget(parent) {
  setMinimumSize(360, 240);
  Clear();
}

void ResultGraph::Clear() {
  // One default element remains, so after Clear a caller can plot on element 0 without calling
  // SetElement first.
  elements_.assign(1, Element{});
  showNames_ = false;
  update();
}

void ResultGraph::SetCaptions(const std::string& x, const std::string& y) {
  xCaption_ = x;
  yCaption_ = y;
  update();
}

void ResultGraph::SetRange(double xmin, double xmax, double ymin, double ymax) {
  xmin_ = xmin;
  xmax_ = xmax;
  ymin_ = ymin;
  ymax_ = ymax;
  update();
}

void ResultGraph::SetElement(int element, Rgb c, const std::string& name) {
  SetElement(element, QColor(c.r, c.g, c.b), name);
}

void ResultGraph::SetElement(int element, QColor colour, const std::string& name) {
  // Indices other than 0 and 1 are ignored; index 1 grows the list from one entry to two.
  if (element < 0 || element > 1) return;
  if (static_cast<int>(elements_.size()) <= element) elements_.resize(element + 1);
  elements_[element].colour = colour;
  elements_[element].name = name;
  update();
}

void ResultGraph::ShowNames(bool on) {
  showNames_ = on;
  update();
}

void ResultGraph::Plot(int element, double x, double y) {
  // Uses the same bounds as SetElement. Points build up in call order and are joined in that
  // order, so plotting out of x order draws a zigzag.
  if (element < 0 || element > 1) return;
  if (static_cast<int>(elements_.size()) <= element) elements_.resize(element + 1);
  elements_[element].points.emplace_back(x, y);
  update();
}

void ResultGraph::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.fillRect(rect(), Qt::white);
  // Margins of 50 left, 12 top, 12 right and 40 bottom leave room for the value labels and
  // captions.
  const QRectF plot(50, 12, width() - 62, height() - 52);
  const double dx = xmax_ - xmin_, dy = ymax_ - ymin_;
  auto map = [&](QPointF p) {
    // Maps linearly with y flipped, and a zero span divides by 1 instead. With an x range of
    // -22..1 on a 400-wide widget (plot width 338), x = -10.5 lands at 50 + 11.5/23 × 338 = 219.
    return QPointF(plot.left() + (p.x() - xmin_) / (dx == 0 ? 1 : dx) * plot.width(),
                   plot.bottom() - (p.y() - ymin_) / (dy == 0 ? 1 : dy) * plot.height());
  };
  g.setPen(QColor(210, 210, 210));
  // Draws nine light lines each way, one at every tenth of the frame, before the black border is
  // drawn over them.
  for (int i = 1; i < 10; ++i) {
    const double x = plot.left() + plot.width() * i / 10, y = plot.top() + plot.height() * i / 10;
    g.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    g.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  g.setPen(Qt::black);
  g.drawRect(plot);
  const QString fmt = "%1";
  g.drawText(QRectF(0, plot.bottom() + 2, 100, 16), Qt::AlignLeft, fmt.arg(xmin_));
  g.drawText(QRectF(plot.right() - 100, plot.bottom() + 2, 100, 16), Qt::AlignRight, fmt.arg(xmax_));
  g.drawText(QRectF(0, plot.bottom() - 16, 46, 16), Qt::AlignRight, fmt.arg(ymin_));
  g.drawText(QRectF(0, plot.top(), 46, 16), Qt::AlignRight, fmt.arg(ymax_));
  g.drawText(QRectF(plot.left(), height() - 20, plot.width(), 18), Qt::AlignHCenter, Latin1(xCaption_));
  g.save();
  g.translate(12, plot.center().y());
  g.rotate(-90);
  g.drawText(QRectF(-plot.height() / 2, -10, plot.height(), 18), Qt::AlignHCenter, Latin1(yCaption_));
  g.restore();
  // Clipping keeps points outside the range from spilling onto the labels; it is turned off again
  // before the names are drawn.
  g.setClipRect(plot);
  g.setRenderHint(QPainter::Antialiasing);
  for (const Element& el : elements_) {
    g.setPen(QPen(el.colour, 1.5));
    QPointF last;
    for (std::size_t i = 0; i < el.points.size(); ++i) {
      const QPointF q = map(el.points[i]);
      if (i > 0) g.drawLine(last, q);
      g.drawEllipse(q, 2.5, 2.5);
      last = q;
    }
  }
  g.setClipping(false);
  if (showNames_) {
    double y = plot.top() + 4;
    for (const Element& el : elements_) {
      // Elements without a name leave no gap, because y advances only for names that are drawn.
      if (el.name.empty()) continue;
      g.setPen(el.colour);
      g.drawText(QRectF(plot.right() - 80, y, 76, 16), Qt::AlignRight, Latin1(el.name));
      y += 16;
    }
  }
}

}  // namespace qv
