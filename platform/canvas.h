#pragma once
// Drawing on the graph picture with the pen state the graph code sets:
// foreground colour, line style, line width and font size, as properties that
// stay set until changed. Coordinates are pixels, x to the right, y down;
// texts are placed by their top-left corner. Lines follow the device rule
// that a line drawn to a point stops just before it.

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <string>

namespace qv {

// Pen and font properties of a picture; they stay as set between drawing
// passes. Colours are 0x00BBGGRR; styles 0 solid, 1 dash, 2 dot, 3 dash-dot,
// 4 dash-dot-dot, 5 invisible.
struct PenState {
  std::int32_t ForeColor = 0;
  std::int16_t DrawStyle = 0;
  std::int16_t DrawWidth = 1;
  double FontSize = 8.25;
  bool FontBold = false;
};

// One drawing pass on an image. Let it go before the image is copied
// (committed as background, shown, saved or printed).
class Canvas {
 public:
  // Draws on `image` (kept at 96 dots per inch, so font points mean the same
  // on every screen) with the picture's pen state.
  Canvas(QImage& image, PenState& pen);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  PenState& pen;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Line(int x1, int y1, int x2, int y2);
  // Outline in the pen; the inside filled with `fill` when given (0x00BBGGRR).
  void Rectangle(int left, int top, int right, int bottom, std::int32_t fill = -1);
  void Ellipse(int left, int top, int right, int bottom);
  // A circle, or an arc from `startRad` to `endRad` counter-clockwise (0 is
  // to the right), in the foreground colour.
  void Circle(double cx, double cy, double radius);
  void Arc(double cx, double cy, double radius, double startRad, double endRad);
  void FillRect(int left, int top, int right, int bottom, std::int32_t colour);
  void SetPixel(int x, int y, std::int32_t colour);

  // Text at its top-left corner in the foreground colour and current font.
  void Print(double x, double y, const std::string& text);
  double TextWidth(const std::string& text);
  double TextHeight(const std::string& text);

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  static QColor ToQColor(std::int32_t rgb);

 private:
  void ApplyPen();
  void ApplyFont();
  QImage& image_;
  std::unique_ptr<QPainter> painter_;

  int curX_ = 0, curY_ = 0;
};

}  // namespace qv
