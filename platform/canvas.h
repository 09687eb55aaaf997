#pragma once
// Drawing on the graph picture with the pen state the graph code sets:
// foreground colour, line style, line width and font size, as properties that
// stay set until changed. Coordinates are pixels, x to the right, y down;
// texts are placed by their top-left corner. Lines follow the device rule
// that a line drawn to a point stops just before it.

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyph_blit.h"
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
namespace tiles_detail {
// Bits lo..hi (0..63) of a word.
inline std::uint64_t Bits(int lo, int hi) {
  const std::uint64_t upTo = hi >= 63 ? ~0ull : (1ull << (hi + 1)) - 1;
  return upTo & ~((1ull << lo) - 1);
}
}  // namespace tiles_detail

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
  bool Empty() const { return !all_ && !any_; }
  // Whether any tile of the set meets `r`.
  bool Meets(const QRect& r) const;
  // Calls `f` with each row run of tiles, as pixels within the picture.
  void ForEachRun(const std::function<void(const QRect&)>& f) const;
  template <typename F>
  void ForEachRunOf(F&& f) const;
  QRegion Region() const;

 private:
  bool TileRange(const QRect& r, int& c0, int& c1, int& r0, int& r1) const {
    const int x0 = std::max(r.left(), 0), x1 = std::min(r.right(), size_.width() - 1);
    const int y0 = std::max(r.top(), 0), y1 = std::min(r.bottom(), size_.height() - 1);
    if (x0 > x1 || y0 > y1) return false;
    c0 = x0 / kTile, c1 = x1 / kTile, r0 = y0 / kTile, r1 = y1 / kTile;
    return true;
  }
  QSize size_;
  int cols_ = 0, rows_ = 0, words_ = 0;  // words per tile row
  std::vector<std::uint64_t> bits_;
  bool any_ = false, all_ = false;
  int minCol_ = 0, maxCol_ = -1, minRow_ = 0, maxRow_ = -1;  // bounds of the tiles added
};

template <typename F>
void TileSet::ForEachRunOf(F&& f) const {
  if (all_) {
    if (!size_.isEmpty()) f(QRect(QPoint(0, 0), size_));
    return;
  }
  if (!any_) return;
  for (int row = minRow_; row <= maxRow_; ++row) {
    const std::uint64_t* w = &bits_[static_cast<size_t>(row) * static_cast<size_t>(words_)];
    const int y = row * kTile, h = std::min(kTile, size_.height() - y);
    const auto set = [&](int c) { return c < cols_ && (w[c / 64] >> (c % 64) & 1); };
    int c = 0;
    for (;;) {
      // The next set tile at or after c, a word at a time.
      int k = c / 64;
      if (k >= words_) break;
      std::uint64_t word = w[k] & (c % 64 == 0 ? ~0ull : ~tiles_detail::Bits(0, c % 64 - 1));
      while (!word && ++k < words_) word = w[k];
      if (!word) break;
      const int start = k * 64 + std::countr_zero(word);
      c = start;
      while (set(c)) ++c;
      const int x = start * kTile;
      f(QRect(x, y, std::min(c * kTile, size_.width()) - x, h));
    }
  }
}

// A few rectangles of a picture, kept exactly: the places a partial redraw
// draws again and copies back. A dense trace puts dozens of segments in
// every tile, so tiles would make it draw far more than what moved.
// Rectangles that lie close are joined, which keeps the set small enough to
// ask about for every stretch of a trace.
class RectSet {
 public:
  // Empty, for a picture of `size`.
  void Reset(QSize size) {
    size_ = size;
    Clear();
  }
  QSize Size() const { return size_; }
  void Clear() {
    n_ = 0;
    b_ = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  }
  bool Empty() const { return n_ == 0; }
  // The part of `r` within the picture.
  void Add(const QRect& r);
  bool Meets(const QRect& r) const {
    const int x0 = r.left(), x1 = r.right(), y0 = r.top(), y1 = r.bottom();
    if (x1 < b_.x0 || x0 > b_.x1 || y1 < b_.y0 || y0 > b_.y1) return false;
    for (int i = 0; i < n_; ++i) {
      const Box& b = boxes_[i];
      if (x1 >= b.x0 && x0 <= b.x1 && y1 >= b.y0 && y0 <= b.y1) return true;
    }
    return false;
  }
  // Calls `f` with each rectangle (they may overlap).
  template <typename F>
  void ForEach(F&& f) const {
    for (int i = 0; i < n_; ++i) f(QRect(QPoint(boxes_[i].x0, boxes_[i].y0), QPoint(boxes_[i].x1, boxes_[i].y1)));
  }

 private:
  struct Box {
    int x0, y0, x1, y1;  // inclusive
  };
  // Up to this many; two are joined when that adds at most kJoin pixels,
  // which costs less to copy than another rectangle costs to ask about.
  static constexpr int kMost = 16;
  static constexpr std::int64_t kJoin = 1024;
  QSize size_;
  Box boxes_[kMost] = {};
  int n_ = 0;
  Box b_ = {INT_MAX, INT_MAX, INT_MIN, INT_MIN};  // bounds of them all
};

struct CanvasGroup;

// One primitive of a recorded drawing pass: what was drawn, with the pen
// state it was drawn in, and the pixels it may touch.
struct CanvasOp {
  enum Kind : std::uint8_t { kLine, kPolyline, kRectangle, kEllipse, kCircle, kArc, kFillRect, kPixel, kText, kGroup };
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
  // A group: primitives a drawer keeps and appends again pass after pass
  // (Canvas::GroupSince). Two passes holding the same group drew the same.
  std::shared_ptr<const CanvasGroup> group;
};

// Primitives kept together, with the box of them all.
struct CanvasGroup {
  std::vector<CanvasOp> ops;
  QRect box;
};

// Whether two primitives draw the same (for polylines: also the same points;
// for groups: the same primitives).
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
// With `plainDevice` (see Canvas::PlainDevice), a one-pixel solid segment
// with both ends on the picture is known to touch only its ends' box.
bool ResolvePolyline(CanvasOp& now, CanvasOp* was, RectSet* moved, bool plainDevice = false);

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
  // While `window` is set, only what the canvas puts into the pixels itself
  // (one-pixel solid lines, outlines of rectangles, texts from kept glyphs)
  // is drawn, and only inside it: the same pixels there as drawing it all.
  // What would take the painter, which draws a little differently within a
  // clip, is left undrawn and noted: Missed tells whether anything was since
  // the last window was set.
  void DrawOnlyWithin(const QRect* window) {
    window_ = window;
    if (window) missed_ = false;
  }
  bool Missed() const { return missed_; }
  // Draws the segments of a recorded polyline that meet `place`, and maybe
  // a few of their neighbours that do not: for a picture of which only that
  // place is kept. Within it the pixels are those of the whole line.
  void ReplaySegments(const CanvasOp& poly, const QRect& place);

  // For a drawer that keeps what it recorded last time: whether this pass
  // records and what it has recorded so far; what it recorded from `first`
  // on made one group primitive, handed back to be appended again in later
  // passes (only while recording). The current position goes with it
  // (Position, MoveTo).
  bool Recording() const { return record_ != nullptr; }
  size_t RecordedCount() const { return record_ ? record_->size() : 0; }
  std::shared_ptr<const CanvasGroup> GroupSince(size_t first);
  void AppendGroup(const std::shared_ptr<const CanvasGroup>& group);
  QPoint Position() const { return QPoint(curX_, curY_); }
  // Changes whenever the kept text measures are let go (a change of the
  // application font among them): recorded texts from before may measure
  // differently now.
  static std::uint64_t MeasureEpoch();

  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }

  static QColor ToQColor(std::int32_t rgb);
  // Whether lines of one pixel go straight into the pixels of `image`
  // (PlainLine) when a pass draws on it, and whether a pen is such a line's.
  static bool PlainDevice(const QImage& image);
  static bool PlainPen(const PenState& pen) { return pen.DrawWidth <= 1 && (pen.DrawStyle < 1 || pen.DrawStyle > 5); }

  // Puts the pixels a one-pixel solid, unsmoothed painter line from `a` to
  // `b` puts on a 32-bit image with no clip or transform, straight into the
  // image: false (nothing drawn) for what it does not cover, a line of no
  // length or one with an end outside the image, which the painter draws.
  static bool PlainLine(QImage& image, QPoint a, QPoint b, QRgb colour);
  // The same for a one-pixel dotted painter line along a row or a column;
  // false (nothing drawn) for any other line and where PlainLine is false.
  static bool DottedLine(QImage& image, QPoint a, QPoint b, QRgb colour);

  // What a text measures in a font: kept between passes (see Measure).
  struct TextMeasure {
    double advance = 0, height = 0, ascent = 0;
    QRectF ink;  // relative to the start of the base line
    // The shaped glyphs, placed from the start of the base line; kept once
    // the text is drawn, since shaping costs more than drawing the glyphs.
    bool shaped = false;
    QList<QGlyphRun> runs;
    // Their coverage, to draw them without the painter (see DrawKeptGlyphs).
    std::shared_ptr<KeptGlyphs> kept;
  };

 private:
  // Hand the pen state to the painter only when it changed since the last
  // primitive: building pens and fonts costs more than drawing a segment.
  void ApplyPen();
  // ... and have the painter hold it, for what it draws itself.
  void PainterPen();
  void PainterPenFor(QPen& qpen) const;
  // Whether the painter, if begun, is in the state lines and stamps put
  // straight into the pixels assume.
  bool PlainPainter() const;
  // bits_ and its layout, once the pixels are wanted.
  void Pixels() {
    if (!bits_) bits_ = image_.bits(), stride_ = image_.bytesPerLine(), width_ = image_.width(), height_ = image_.height();
  }
  // Puts what `draw` draws in the line pen, when its kept stamp (see
  // canvas.cpp) is known to be the painter's pixels; false to leave it to
  // the painter. `v` says what is drawn, `box` bounds its pixels.
  bool Stamped(int kind, const double (&v)[5], const QRect& box, const std::function<void(QPainter&)>& draw);
  void ApplyFont();
  // The painter, begun on first use: a recording pass that finds all its
  // text measures known never needs one.
  QPainter& Painter();
  TextMeasure& Measure(const std::string& text);
  TextMeasure& MeasureOf(const std::string& text);  // the whole table
  CanvasOp& Record(CanvasOp::Kind kind, QRect box);
  // Whether the primitive in `box` is only recorded; otherwise its tiles count as changed.
  bool Recorded(CanvasOp::Kind kind, const QRect& box, CanvasOp** op);
  int Margin() const;
  // Within a window, notes a primitive that draws only whole (true then).
  bool Unwindowed() {
    if (window_) missed_ = true;
    return window_ != nullptr;
  }
  QImage& image_;
  std::unique_ptr<QPainter> painter_;
  std::vector<CanvasOp>* record_ = nullptr;
  TileSet* damage_ = nullptr;

  int curX_ = 0, curY_ = 0;
  bool penKnown_ = false;  // `applied_` and the flags below are those of the pen
  bool penSet_ = false;    // the painter holds the line pen of `applied_`
  // The line pen is a plain one-pixel one that PlainLine draws (see ApplyPen).
  bool plain_ = false;
  bool dotted_ = false;  // ... or a dotted one that DottedLine draws
  QRgb plainColour_ = 0;
  const QRect* window_ = nullptr;  // see DrawOnlyWithin
  bool missed_ = false;
  uchar* bits_ = nullptr;  // the image's pixels, once a plain line wants them
  qsizetype stride_ = 0;
  int width_ = 0, height_ = 0;
  // One segment in the current line pen.
  void Segment(QPoint a, QPoint b);
  // A rectangle (the painter's outline rectangle) in the plain line pen,
  // wholly inside the image, filled with `fill` when given.
  void PlainRectangle(const QRect& outline, std::int32_t fill);
  PenState applied_;
  bool fontSet_ = false;  // the painter holds the font of fontSize_/fontBold_
  double fontSize_ = 0;
  bool fontBold_ = false;
};

}  // namespace qv
