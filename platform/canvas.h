#pragma once
// Drawing on the graph picture with the pen state the graph code sets:
// foreground colour, line style, line width and font size, as properties that
// stay set until changed. Coordinates are pixels, x to the right, y down;
// texts are placed by their top-left corner. Lines follow the device rule
// that a line drawn to a point stops just before it.

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/point_changes.h"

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

// A coarse set of places on a picture of a given size, kept as 16 x 16 pixel
// tiles: what a drawing pass may have changed, or what must be drawn again.
// Cheap to add to and to test against, where an exact region is not.
class TileSet {
 public:
  static constexpr int kTile = 16;
  // Empty, for a picture of `size`.
  void Reset(QSize size);
  QSize Size() const { return size_; }
  void Clear();
  // Every tile (also before the size is known).
  void AddAll() { all_ = true; }
  bool IsAll() const { return all_; }
  // The tiles `r` meets; nothing for what lies outside the picture.
  void Add(const QRect& r);
  void Add(const TileSet& other);
  bool Empty() const { return !all_ && !any_; }
  // Whether any tile of the set meets `r`.
  bool Meets(const QRect& r) const;
  // Calls `f` with each row run of tiles, as pixels within the picture.
  void ForEachRun(const std::function<void(const QRect&)>& f) const;
  QRegion Region() const;

 private:
  bool TileRange(const QRect& r, int& c0, int& c1, int& r0, int& r1) const;
  QSize size_;
  int cols_ = 0, rows_ = 0, words_ = 0;  // words per tile row
  std::vector<std::uint64_t> bits_;
  bool any_ = false, all_ = false;
  int minCol_ = 0, maxCol_ = -1, minRow_ = 0, maxRow_ = -1;  // bounds of the tiles added
};

// One primitive of a recorded drawing pass: what was drawn, with the pen
// state it was drawn in, and the pixels it may touch.
struct CanvasOp {
  enum Kind : std::uint8_t { kLine, kPolyline, kRectangle, kEllipse, kCircle, kArc, kFillRect, kPixel, kText };
  Kind kind = kLine;
  PenState pen;
  int i[4] = {};             // end points or corners
  std::int32_t colour = -1;  // fill of a rectangle, colour of a fill or pixel
  double d[5] = {};          // centre, radius and angles; text position
  std::string text;
  std::vector<QPoint> points;  // a polyline's points, repeats included
  QRect box;                   // bounds every pixel drawn, with a margin
  // A polyline's segments in runs of kRun: the box of each run, so that a
  // partial replay skips whole runs far from what it draws again.
  static constexpr int kRun = 32;
  std::vector<QRect> runBoxes;
  // A polyline recorded from point arrays whose writes are logged: the
  // arrays are only pointed at until the pass is resolved (ResolvePolyline),
  // which fills `points` and the boxes. `source` and `revision` say which
  // state of which arrays `points` hold.
  const std::int32_t* xs = nullptr;
  const std::int32_t* ys = nullptr;
  const PointChanges* changes = nullptr;
  int count = 0;  // points of the arrays
  std::uint64_t source = 0, revision = 0;
};

// Whether two primitives draw the same (for polylines: also the same points).
bool SameOp(const CanvasOp& a, const CanvasOp& b);
// The pixels segment `j` (from point j-1 to j) of a polyline may touch.
QRect SegmentBox(const CanvasOp& poly, int j);
// Fills the points and boxes of a polyline recorded from logged arrays
// (nothing for any other primitive). With `was`, the same arrays' polyline
// of the pass before, its points are taken over and only the points written
// since are compared: the places of the segments that moved go into
// `moved` and `was` is left empty; true then. False when that cannot be
// told or too many moved: `now` is filled from the arrays and `was` is
// left as it is.
bool ResolvePolyline(CanvasOp& now, CanvasOp* was, TileSet* moved);

// One drawing pass on an image. Let it go before the image is copied
// (committed as background, shown, saved or printed).
class Canvas {
 public:
  // Draws on `image` (kept at 96 dots per inch, so font points mean the same
  // on every screen) with the picture's pen state. With `record`, nothing is
  // drawn: every primitive is appended to it instead (texts are measured as
  // when drawing).
  // With `damage`, the tiles every primitive drawn may have changed are
  // added to it.
  Canvas(QImage& image, PenState& pen, std::vector<CanvasOp>* record = nullptr, TileSet* damage = nullptr);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  PenState& pen;

  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // The same pixels as a move to point 0 and lines to points 1..n-1, drawn
  // in one call with one pen.
  // With `changes`, the log of writes to the two arrays: a recording pass
  // then only points at them (see CanvasOp).
  void Polyline(const std::int32_t* xs, const std::int32_t* ys, int n, const PointChanges* changes = nullptr);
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

  // Draws a recorded primitive as it was drawn, pen state included.
  void Replay(const CanvasOp& op);
  // Draws only the segments of a recorded polyline that meet `tiles`; within
  // them the pixels are those of the whole line.
  void ReplaySegments(const CanvasOp& poly, const TileSet& tiles);

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  static QColor ToQColor(std::int32_t rgb);

  // Puts the pixels a one-pixel solid, unsmoothed painter line from `a` to
  // `b` puts on a 32-bit image with no clip or transform, straight into the
  // image: false (nothing drawn) for what it does not cover, a line of no
  // length or one with an end outside the image, which the painter draws.
  static bool PlainLine(QImage& image, QPoint a, QPoint b, QRgb colour);

  // What a text measures in a font: kept between passes (see Measure).
  struct TextMeasure {
    double advance = 0, height = 0, ascent = 0;
    QRectF ink;  // relative to the start of the base line
  };

 private:
  // Hand the pen state to the painter only when it changed since the last
  // primitive: building pens and fonts costs more than drawing a segment.
  void ApplyPen();
  void ApplyFont();
  // The painter, begun on first use: a recording pass that finds all its
  // text measures known never needs one.
  QPainter& Painter();
  const TextMeasure& Measure(const std::string& text);
  CanvasOp& Record(CanvasOp::Kind kind, QRect box);
  // Whether the primitive in `box` is only recorded; otherwise its tiles count as changed.
  bool Recorded(CanvasOp::Kind kind, const QRect& box, CanvasOp** op);
  int Margin() const;
  QImage& image_;
  std::unique_ptr<QPainter> painter_;
  std::vector<CanvasOp>* record_ = nullptr;
  TileSet* damage_ = nullptr;

  int curX_ = 0, curY_ = 0;
  bool penSet_ = false;  // the painter holds the line pen of `applied_`
  // The line pen is a plain one-pixel one that PlainLine draws (see ApplyPen).
  bool plain_ = false;
  QRgb plainColour_ = 0;
  // One segment in the current line pen.
  void Segment(QPoint a, QPoint b);
  PenState applied_;
  bool fontSet_ = false;  // the painter holds the font of fontSize_/fontBold_
  double fontSize_ = 0;
  bool fontBold_ = false;
};

}  // namespace qv
