#pragma once
// Drawing on the graph picture with the pen state the graph code sets:
// foreground colour, line style, line width and font size, as properties that
// stay set until changed. Coordinates are pixels, x to the right, y down;
// texts are placed by their top-left corner. Lines follow the device rule
// that a line drawn to a point stops just before it. QPainter draws
// everything.

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

// Every canvas image is kept at 96 dots per inch, so font points mean the
// same on every screen.
inline constexpr int kCanvasDotsPerMeter = 3780;

// Pen and font properties of a picture; they stay as set between drawing
// passes. Colours are 0x00BBGGRR; styles 0 solid, 1 dash, 2 dot, 3 dash-dot,
// 4 dash-dot-dot, 5 invisible.
struct PenState {
  std::int32_t ForeColor = 0;
  std::int16_t DrawStyle = 0;
  std::int16_t DrawWidth = 1;
  double FontSize = 8.25;
  bool FontBold = false;
  bool operator==(const PenState&) const = default;
};

// One thing a pass drew, with the pen it was drawn in and a box that bounds
// every pixel it may touch: the live layer keeps the last pass's items to
// tell where the next pass differs.
struct CanvasItem {
  enum Kind : std::uint8_t { kPolyline, kRectangle, kEllipse, kArc, kText };
  Kind kind = kPolyline;
  PenState pen;
  QPolygon points;           // a line's or polyline's points; two corners otherwise
  std::int32_t colour = -1;  // fill of a rectangle
  double d[5] = {};          // centre, radius and angles; text position
  std::string text;
  QRect box;
  bool operator==(const CanvasItem& o) const {
    return kind == o.kind && pen == o.pen && points == o.points && colour == o.colour &&
           std::equal(d, d + 5, o.d) && text == o.text;
  }
};

// One drawing pass on an image. Let it go before the image is copied
// (committed as background, shown, saved or printed).
class Canvas {
 public:
  // Draws on `image` (kept at 96 dots per inch, so font points mean the same
  // on every screen) with the picture's pen state. With `record`, nothing is
  // drawn: every item is appended to it instead (texts are measured as when
  // drawing), to be drawn later with Paint.
  Canvas(QImage& image, PenState& pen, std::vector<CanvasItem>* record = nullptr);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  PenState& pen;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // One polyline through the points, drawn with one pen.
  void Polyline(const std::int32_t* xs, const std::int32_t* ys, int n);
  void Line(int x1, int y1, int x2, int y2);
  // Outline in the pen; the inside filled with `fill` when given (0x00BBGGRR).
  void Rectangle(int left, int top, int right, int bottom, std::int32_t fill = -1);
  void Ellipse(int left, int top, int right, int bottom);
  // An arc from `startRad` to `endRad` counter-clockwise (0 is to the
  // right), in the foreground colour.
  void Arc(double cx, double cy, double radius, double startRad, double endRad);

  // Text at its top-left corner in the foreground colour and current font.
  void Print(double x, double y, const std::string& text);
  double TextWidth(const std::string& text);
  double TextHeight(const std::string& text);

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  static QColor ToQColor(std::int32_t rgb);
  // Draws a recorded item on `painter`, whose device is kept at 96 dots per
  // inch as a canvas keeps its image.
  static void Paint(QPainter& painter, const CanvasItem& item);

 private:
  void Add(CanvasItem&& item);
  CanvasItem Item(CanvasItem::Kind kind) const;
  QImage& image_;
  std::vector<CanvasItem>* record_;
  std::unique_ptr<QPainter> painter_;
  int curX_ = 0, curY_ = 0;
};

}  // namespace qv
