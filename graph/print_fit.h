#pragma once
// Fitting a picture to the page, as both deliverables print their windows:
// 80 % of the usable area, aspect kept, at a tenth of its size from the origin.

#include <QImage>
#include <QRectF>

class QPainter;

namespace qv {

// Where a picture of aspect ratio r (width / height) goes on a usable area
// of pageW x pageH: 80 % of the area, aspect kept, at a tenth of its size
// from the origin.
QRectF FitPictureRect(double r, double pageW, double pageH);
// Prints the picture fitted to the painter's device, without loss.
void PrintPictureFitted(QPainter& printer, const QImage& picture);

}  // namespace qv
