#include "graph/print_fit.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace qv {

QRectF FitPictureRect(double r, double pageW, double pageH) {
  const double pw = 0.8 * pageW, ph = 0.8 * pageH;
  if (r <= 0 || ph <= 0) return {};
  const double q = pw / ph;
  double w, h;
  if (r >= q) {
    w = pw;
    h = pw / r;
  } else {
    h = ph;
    w = ph * r;
  }
  return QRectF(0.1 * w, 0.1 * h, w, h);
}

void PrintPictureFitted(QPainter& printer, const QImage& picture) {
  QPaintDevice* dev = printer.device();
  if (!dev || picture.isNull()) return;
  // Fitted in inches by the picture's physical size, then painted in device pixels.
  const double pictureW = picture.width() / static_cast<double>(std::max(1, picture.dotsPerMeterX()));
  const double pictureH = picture.height() / static_cast<double>(std::max(1, picture.dotsPerMeterY()));
  const double sx = dev->logicalDpiX(), sy = dev->logicalDpiY();
  const QRectF in = FitPictureRect(pictureW / pictureH, dev->width() / sx, dev->height() / sy);
  // Stored as it is, as the graph is: a lossy encoding would add colours
  // and blur the window's lines and texts.
  printer.setRenderHint(QPainter::LosslessImageRendering);
  printer.drawImage(QRectF(in.x() * sx, in.y() * sy, in.width() * sx, in.height() * sy), picture);
}

}  // namespace qv
