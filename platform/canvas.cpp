#include "platform/canvas.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLine>
#include <QTextLayout>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>
#include <utility>

#include "platform/controls.h"

namespace qv {

namespace {
constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch

using tiles_detail::Bits;

QRect Span(int x0, int y0, int x1, int y1, int m) { return QRect(QPoint(x0 - m, y0 - m), QPoint(x1 + m, y1 + m)); }

// The box of a polyline's points with margin `m`, and the boxes of its runs
// of segments (CanvasOp::kRun segments each).
QRect PolylineBoxes(const std::int32_t* xs, const std::int32_t* ys, int n, int m, std::vector<QRect>* runs) {
  int ax0 = xs[0], ax1 = xs[0], ay0 = ys[0], ay1 = ys[0];
  if (runs) runs->clear();
  for (int first = 0; first == 0 || first < n - 1; first += CanvasOp::kRun) {
    const int last = std::min(n - 1, first + CanvasOp::kRun);
    int x0 = xs[first], x1 = xs[first], y0 = ys[first], y1 = ys[first];
    for (int i = first + 1; i <= last; ++i) {
      x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]), y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
    }
    if (runs) runs->push_back(Span(x0, y0, x1, y1, m));
    ax0 = std::min(ax0, x0), ax1 = std::max(ax1, x1), ay0 = std::min(ay0, y0), ay1 = std::max(ay1, y1);
    if (n == 1) break;
  }
  return Span(ax0, ay0, ax1, ay1, m);
}

// The box of points first..last with margin `m`.
inline QRect PointsBox(const QPoint* p, int first, int last, int m) {
  int x0 = p[first].x(), x1 = x0, y0 = p[first].y(), y1 = y0;
  for (int i = first + 1; i <= last; ++i) {
    x0 = std::min(x0, p[i].x()), x1 = std::max(x1, p[i].x()), y0 = std::min(y0, p[i].y()), y1 = std::max(y1, p[i].y());
  }
  return Span(x0, y0, x1, y1, m);
}

// A recorded polyline's points and boxes, copied from the arrays.
void FillPolyline(CanvasOp& op, const std::int32_t* xs, const std::int32_t* ys, int n, int m) {
  op.points.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) op.points[static_cast<size_t>(i)] = QPoint(xs[i], ys[i]);
  op.box = PolylineBoxes(xs, ys, n, m, &op.runBoxes);
}
}  // namespace

namespace {
// Text measures by font and text, kept while the application font stays the
// same: measuring a text costs more than drawing a dozen line segments, and
// the graph's texts repeat from pass to pass.
struct MeasureCache {
  QFont base;
  bool valid = false;
  struct Font {
    double size;
    bool bold;
    std::unordered_map<std::string, Canvas::TextMeasure> texts;
  };
  std::list<Font> fonts;  // stable: measures are handed out by reference
  std::uint64_t epoch = 1;  // counts the times measures were let go
  // The measures asked for lately, found without hashing the whole table:
  // a graph pass asks for the same few dozen texts again and again.
  struct Recent {
    std::string text;
    double size = 0;
    bool bold = false;
    Canvas::TextMeasure* measure = nullptr;  // none while null
  };
  static constexpr size_t kRecent = 64;
  Recent recent[kRecent];
  void ForgetRecent() {
    for (Recent& r : recent) r.measure = nullptr;
    ++epoch;
  }
  static size_t Slot(const std::string& text, double size, bool bold) {
    std::uint64_t h = 1469598103934665603ull ^ std::bit_cast<std::uint64_t>(size) ^ (bold ? 0x9E37u : 0u);
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29)) % kRecent;
  }
};
constexpr size_t kMostMeasuredTexts = 2048;  // per font
MeasureCache& Measures() {
  static MeasureCache cache;
  return cache;
}
}  // namespace

void TileSet::Reset(QSize size) {
  size_ = size;
  cols_ = (std::max(size.width(), 0) + kTile - 1) / kTile;
  rows_ = (std::max(size.height(), 0) + kTile - 1) / kTile;
  words_ = (cols_ + 63) / 64;
  bits_.assign(static_cast<size_t>(rows_) * static_cast<size_t>(words_), 0);
  any_ = all_ = false;
}

void TileSet::Clear() {
  if (any_) std::fill(bits_.begin(), bits_.end(), 0);
  any_ = all_ = false;
}

void TileSet::Add(const QRect& r) {
  int c0, c1, r0, r1;
  if (all_ || !TileRange(r, c0, c1, r0, r1)) return;
  if (!any_) {
    minCol_ = c0, maxCol_ = c1, minRow_ = r0, maxRow_ = r1;
  } else {
    minCol_ = std::min(minCol_, c0), maxCol_ = std::max(maxCol_, c1);
    minRow_ = std::min(minRow_, r0), maxRow_ = std::max(maxRow_, r1);
  }
  any_ = true;
  if (words_ == 1) {
    const std::uint64_t cols = Bits(c0, c1);
    for (int row = r0; row <= r1; ++row) bits_[static_cast<size_t>(row)] |= cols;
    return;
  }
  for (int row = r0; row <= r1; ++row) {
    std::uint64_t* w = &bits_[static_cast<size_t>(row) * static_cast<size_t>(words_)];
    for (int k = c0 / 64; k <= c1 / 64; ++k) w[k] |= Bits(k == c0 / 64 ? c0 % 64 : 0, k == c1 / 64 ? c1 % 64 : 63);
  }
}

bool TileSet::Meets(const QRect& r) const {
  if (all_) return r.intersects(QRect(QPoint(0, 0), size_)) || size_.isEmpty();
  int c0, c1, r0, r1;
  if (!any_ || !TileRange(r, c0, c1, r0, r1)) return false;
  c0 = std::max(c0, minCol_), c1 = std::min(c1, maxCol_), r0 = std::max(r0, minRow_), r1 = std::min(r1, maxRow_);
  for (int row = r0; row <= r1; ++row) {
    const std::uint64_t* w = &bits_[static_cast<size_t>(row) * static_cast<size_t>(words_)];
    for (int k = c0 / 64; k <= c1 / 64; ++k) {
      if (w[k] & Bits(k == c0 / 64 ? c0 % 64 : 0, k == c1 / 64 ? c1 % 64 : 63)) return true;
    }
  }
  return false;
}

void RectSet::Add(const QRect& r) {
  Box a{std::max(r.left(), 0), std::max(r.top(), 0), std::min(r.right(), size_.width() - 1),
        std::min(r.bottom(), size_.height() - 1)};
  if (a.x0 > a.x1 || a.y0 > a.y1) return;
  const auto area = [](const Box& b) { return std::int64_t{b.x1 - b.x0 + 1} * (b.y1 - b.y0 + 1); };
  const auto join = [](const Box& b, const Box& c) {
    return Box{std::min(b.x0, c.x0), std::min(b.y0, c.y0), std::max(b.x1, c.x1), std::max(b.y1, c.y1)};
  };
  // Into the rectangle it adds the least to, when that is little or the
  // set is full.
  int best = -1;
  std::int64_t bestCost = 0;
  for (int i = 0; i < n_; ++i) {
    const Box& b = boxes_[i];
    if (a.x0 >= b.x0 && a.x1 <= b.x1 && a.y0 >= b.y0 && a.y1 <= b.y1) return;
    const std::int64_t cost = area(join(a, b)) - area(b) - area(a);
    if (best < 0 || cost < bestCost) best = i, bestCost = cost;
  }
  if (best >= 0 && (bestCost <= kJoin || n_ == kMost)) {
    boxes_[best] = join(boxes_[best], a);
  } else {
    boxes_[n_++] = a;
  }
  b_ = join(b_, a);
}

void TileSet::ForEachRun(const std::function<void(const QRect&)>& f) const { ForEachRunOf(f); }

QRegion TileSet::Region() const {
  // The runs come row by row, left to right, apart within a row and of one
  // height per row: already the banded form a region keeps.
  std::vector<QRect> runs;
  ForEachRun([&runs](const QRect& run) { runs.push_back(run); });
  QRegion r;
  r.setRects(runs.data(), static_cast<int>(runs.size()));
  return r;
}

namespace {

// PlainLine on pixels already at hand: the same test and the same pixels;
// with kWithin, only those inside `within`.
template <bool kWithin = false>
inline bool PlainLineInto(uchar* bits, qsizetype stride, int width, int height, QPoint a, QPoint b, QRgb colour,
                          const QRect& within = QRect()) {
  const auto put = [&](int x, int y) {
    if constexpr (kWithin) {
      if (x < within.left() || x > within.right() || y < within.top() || y > within.bottom()) return;
    }
    reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
  };
  const auto inside = [width, height](QPoint p) {
    return static_cast<unsigned>(p.x()) < static_cast<unsigned>(width) &&
           static_cast<unsigned>(p.y()) < static_cast<unsigned>(height);
  };
  if (a == b || !inside(a) || !inside(b)) return false;
  // A step to a neighbouring pixel, the most common segment of a dense
  // trace, comes to the one pixel of the end with the lower x (on a column,
  // the lower y).
  const int dx = b.x() - a.x(), dy = b.y() - a.y();
  if (static_cast<unsigned>(dx + 1) <= 2 && static_cast<unsigned>(dy + 1) <= 2) {
    const QPoint p = dx > 0 || (dx == 0 && dy > 0) ? a : b;
    put(p.x(), p.y());
    return true;
  }
  // The painter's rule, found by comparing with its pixels: the line steps
  // one pixel along its longer axis (x when both are as long) from the end
  // with the lower coordinate on it and leaves the higher end's pixel out.
  // The other coordinate follows in 16.16 fixed point with the slope cut
  // towards zero; a rising line starts half a step in, a falling one on the
  // end point, and each takes the floor.
  const bool alongX = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
  int from = alongX ? a.x() : a.y(), to = alongX ? b.x() : b.y();
  int across = alongX ? a.y() : a.x(), acrossTo = alongX ? b.y() : b.x();
  if (to < from) std::swap(from, to), std::swap(across, acrossTo);
  const std::int64_t one = std::int64_t{1} << 16;
  const std::int64_t step = (acrossTo - across) * one / (to - from);
  std::int64_t at = across * one + (step > 0 ? step / 2 : 0);
  if constexpr (kWithin) {
    // Only the steps within the window along the line, the same sums as
    // stepping there from the end.
    const int first = alongX ? within.left() : within.top(), last = alongX ? within.right() : within.bottom();
    if (first > from) at += step * (first - from), from = first;
    to = std::min(to, last + 1);
    const int low = alongX ? within.top() : within.left(), high = alongX ? within.bottom() : within.right();
    for (int i = from; i < to; ++i, at += step) {
      const int j = static_cast<int>(at >> 16);
      if (j < low || j > high) continue;
      if (alongX) {
        reinterpret_cast<QRgb*>(bits + j * stride)[i] = colour;
      } else {
        reinterpret_cast<QRgb*>(bits + i * stride)[j] = colour;
      }
    }
    return true;
  }
  for (int i = from; i < to; ++i, at += step) {
    const int j = static_cast<int>(at >> 16);
    put(alongX ? i : j, alongX ? j : i);
  }
  return true;
}

}  // namespace

bool Canvas::PlainLine(QImage& image, QPoint a, QPoint b, QRgb colour) {
  const QRect inside = image.rect();
  if (a == b || !inside.contains(a) || !inside.contains(b)) return false;
  return PlainLineInto(image.bits(), image.bytesPerLine(), image.width(), image.height(), a, b, colour);
}

namespace {

// Whether a + b is exactly the sum (no rounding).
bool ExactSum(double a, double b) {
  const double s = a + b, bb = s - a;
  return (a - (s - bb)) + (b - bb) == 0;
}

// Whether shaped glyphs drawn from `at` land where the painter puts the
// text's own glyphs. It places those at the start cut to 1/64 pixel plus the
// glyphs' places in 64ths; drawn shaped glyphs go to the start plus their
// place, cut to 1/64. The two agree when every sum is exact and it and the
// start are on the same side of nought (the cut goes towards nought).
bool GlyphsLandAsText(QPointF at, const QList<QGlyphRun>& runs) {
  if (!(at.x() >= 0 && at.y() >= 0 && at.x() < 1e6 && at.y() < 1e6)) return false;
  for (const QGlyphRun& run : runs) {
    for (const QPointF& p : run.positions()) {
      const double px = p.x() * 64, py = p.y() * 64;
      if (px != std::trunc(px) || py != std::trunc(py) || !ExactSum(at.x(), p.x()) ||
          !ExactSum(at.y(), p.y()) || at.x() + p.x() < 0 || at.y() + p.y() < 0) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

bool Canvas::DottedLine(QImage& image, QPoint a, QPoint b, QRgb colour) {
  const QRect inside = image.rect();
  if (a == b || (a.x() != b.x() && a.y() != b.y()) || !inside.contains(a) || !inside.contains(b))
    return false;
  // The painter's dots, found by comparing with its pixels: the line covers
  // the pixels from the lower end to just before the higher one, as a solid
  // line does, and a dot is every third of them counted from the start of
  // the line: from the lower end up, or from the pixel before the higher
  // end down.
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const bool alongX = a.y() == b.y();
  const int from = alongX ? a.x() : a.y(), to = alongX ? b.x() : b.y();
  const auto dot = [&](int i) {
    const int x = alongX ? i : a.x(), y = alongX ? a.y() : i;
    reinterpret_cast<QRgb*>(bits + y * stride)[x] = colour;
  };
  if (from < to) {
    for (int i = from; i < to; i += 3) dot(i);
  } else {
    for (int i = from - 1; i >= to; i -= 3) dot(i);
  }
  return true;
}

bool Canvas::PlainDevice(const QImage& image) {
  const QImage::Format f = image.format();
  return image.devicePixelRatio() == 1 &&
         (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied);
}

QColor Canvas::ToQColor(std::int32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

namespace {
bool SameGroup(const CanvasOp& a, const CanvasOp& b) {
  if (a.group == b.group) return true;
  if (!a.group || !b.group || a.group->ops.size() != b.group->ops.size()) return false;
  return std::equal(a.group->ops.begin(), a.group->ops.end(), b.group->ops.begin(), SameOp);
}
}  // namespace

bool SameOp(const CanvasOp& a, const CanvasOp& b) {
  const PenState &p = a.pen, &q = b.pen;
  return a.kind == b.kind && p.ForeColor == q.ForeColor && p.DrawStyle == q.DrawStyle && p.DrawWidth == q.DrawWidth &&
         p.FontSize == q.FontSize && p.FontBold == q.FontBold && std::equal(a.i, a.i + 4, b.i) &&
         a.colour == b.colour && std::equal(a.d, a.d + 5, b.d) && a.text == b.text && a.points == b.points &&
         SameGroup(a, b);
}

QRect SegmentBox(const CanvasOp& poly, int j) {
  const int m = std::max<int>(1, poly.pen.DrawWidth) + 1;
  const QPoint a = poly.points[static_cast<size_t>(j - 1)], b = poly.points[static_cast<size_t>(j)];
  return QRect(QPoint(std::min(a.x(), b.x()) - m, std::min(a.y(), b.y()) - m),
               QPoint(std::max(a.x(), b.x()) + m, std::max(a.y(), b.y()) + m));
}

namespace {

// The box of run `run` of a polyline's segments, from its points.
QRect RunBox(const std::vector<QPoint>& p, int run, int m) {
  const int first = run * CanvasOp::kRun;
  return PointsBox(p.data(), first, std::min(static_cast<int>(p.size()) - 1, first + CanvasOp::kRun), m);
}

}  // namespace

bool ResolvePolyline(CanvasOp& now, CanvasOp* was, RectSet* moved, bool plainDevice) {
  if (now.kind != CanvasOp::kPolyline || !now.changes) return false;
  const int n = now.count;
  const int m = std::max<int>(1, now.pen.DrawWidth) + 1;
  int lo = 0, hi = -1;
  const bool follow = was && moved && was->kind == CanvasOp::kPolyline && was->source == now.source &&
                      static_cast<int>(was->points.size()) == n && was->runBoxes.size() > 0 &&
                      was->pen.ForeColor == now.pen.ForeColor && was->pen.DrawStyle == now.pen.DrawStyle &&
                      was->pen.DrawWidth == now.pen.DrawWidth && now.changes->Since(was->revision, lo, hi);
  const std::int32_t *xs = now.xs, *ys = now.ys;
  now.xs = now.ys = nullptr;
  now.changes = nullptr;
  if (!follow) {
    FillPolyline(now, xs, ys, n, m);
    return false;
  }
  lo = std::max(lo, 0), hi = std::min(hi, n - 1);
  // The segments that end at or start from a moved point, where they were
  // and where they are now.
  constexpr int kMostSegments = 256;
  thread_local std::vector<int> movedPoints;
  movedPoints.clear();
  for (int i = lo; i <= hi; ++i) {
    if (was->points[static_cast<size_t>(i)] != QPoint(xs[i], ys[i])) movedPoints.push_back(i);
  }
  if (static_cast<int>(movedPoints.size()) * 2 > kMostSegments) {
    FillPolyline(now, xs, ys, n, m);
    return false;
  }
  now.points = std::move(was->points);
  now.runBoxes = std::move(was->runBoxes);
  was->points.clear();
  was->runBoxes.clear();
  // The segments that end at or start from a moved point, where they were
  // and then where they are now. Neighbouring moved points go together: the
  // box of their segments is that of their points and the one on each side.
  thread_local std::vector<std::pair<int, int>> groups;
  groups.clear();
  for (const int i : movedPoints) {
    if (!groups.empty() && i <= groups.back().second + 2) {
      groups.back().second = i;
    } else {
      groups.emplace_back(i, i);
    }
  }
  // A plain line's pixels lie within its ends' box; the margin is for what
  // the painter draws (wide or patterned pens, ends off the picture).
  const bool exact = plainDevice && Canvas::PlainPen(now.pen);
  const QSize picture = moved->Size();
  const auto addGroups = [&]() {
    for (const auto& [first, last] : groups) {
      const QRect points = PointsBox(now.points.data(), std::max(first - 1, 0), std::min(last + 1, n - 1), 0);
      const bool inside = points.left() >= 0 && points.top() >= 0 && points.right() < picture.width() &&
                          points.bottom() < picture.height();
      moved->Add(exact && inside ? points : points.adjusted(-m, -m, m, m));
    }
  };
  addGroups();
  for (const int i : movedPoints) now.points[static_cast<size_t>(i)] = QPoint(xs[i], ys[i]);
  addGroups();
  // The runs of the segments at each group's points (a run the group spans
  // without a moved point in it comes out as it was).
  int lastRun = -1;
  const int runs = static_cast<int>(now.runBoxes.size());
  for (const auto& [first, last] : groups) {
    const int from = std::max(lastRun + 1, std::min(std::max(first - 1, 0), n - 2) / CanvasOp::kRun);
    const int to = std::min(runs - 1, std::min(last, n - 2) / CanvasOp::kRun);
    for (int run = from; run <= to; ++run) now.runBoxes[static_cast<size_t>(run)] = RunBox(now.points, run, m);
    lastRun = std::max(lastRun, to);
  }
  int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
  for (const QRect& r : now.runBoxes) {
    x0 = std::min(x0, r.left()), y0 = std::min(y0, r.top()), x1 = std::max(x1, r.right()), y1 = std::max(y1, r.bottom());
  }
  now.box = QRect(QPoint(x0, y0), QPoint(x1, y1));
  return true;
}

int Canvas::Margin() const { return std::max<int>(1, pen.DrawWidth) + 1; }

CanvasOp& Canvas::Record(CanvasOp::Kind kind, QRect box) {
  CanvasOp& op = record_->emplace_back();
  op.kind = kind;
  op.pen = pen;
  op.box = box;
  return op;
}

bool Canvas::Recorded(CanvasOp::Kind kind, const QRect& box, CanvasOp** op) {
  if (record_) {
    *op = &Record(kind, box);
    return true;
  }
  if (damage_) damage_->Add(box);
  return false;
}

void Canvas::Replay(const CanvasOp& op) {
  pen = op.pen;
  switch (op.kind) {
    case CanvasOp::kLine: Line(op.i[0], op.i[1], op.i[2], op.i[3]); break;
    case CanvasOp::kPolyline: {
      if (op.xs) {  // not resolved: still the arrays'
        Polyline(op.xs, op.ys, op.count);
        break;
      }
      std::vector<std::int32_t> xs, ys;
      xs.reserve(op.points.size()), ys.reserve(op.points.size());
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
    case CanvasOp::kGroup:
      for (const CanvasOp& each : op.group->ops) Replay(each);
      break;
  }
}

void Canvas::ReplaySegments(const CanvasOp& poly, const QRect& place) {
  pen = poly.pen;
  const int n = static_cast<int>(poly.points.size());
  if (n < 2) return;
  ApplyPen();
  // Each segment is a line of its own, so the chosen ones put the same pixels
  // as within the whole line; a point repeating the one before draws nothing.
  // Runs far from the place are passed over whole.
  const QPoint* p = poly.points.data();
  const int m = std::max<int>(1, pen.DrawWidth) + 1;
  const int width = image_.width(), height = image_.height();
  const int l = place.left(), t = place.top(), r = place.right(), b = place.bottom();
  const auto meets = [&](const QRect& box) { return box.right() >= l && box.left() <= r && box.bottom() >= t && box.top() <= b; };
  for (int run = 0; run * CanvasOp::kRun < n - 1; ++run) {
    if (static_cast<size_t>(run) < poly.runBoxes.size() && !meets(poly.runBoxes[static_cast<size_t>(run)])) continue;
    const int last = std::min(n - 1, (run + 1) * CanvasOp::kRun);
    constexpr int kStretch = 4;
    for (int first = run * CanvasOp::kRun + 1; first <= last; first += kStretch) {
      const int end = std::min(last, first + kStretch - 1);
      // A plain stretch wholly on the picture touches only its points' box.
      const QRect points = PointsBox(p, first - 1, end, 0);
      const bool exact = plain_ && points.left() >= 0 && points.top() >= 0 && points.right() < width &&
                         points.bottom() < height;
      if (!meets(exact ? points : points.adjusted(-m, -m, m, m))) continue;
      for (int j = first; j <= end; ++j) {
        if (p[j] != p[j - 1]) Segment(p[j - 1], p[j]);
      }
    }
  }
  curX_ = p[n - 1].x(), curY_ = p[n - 1].y();
}

Canvas::Canvas(QImage& image, PenState& p, std::vector<CanvasOp>* record, TileSet* damage)
    : pen(p), image_(image), record_(record), damage_(damage) {
  image_.setDotsPerMeterX(kDotsPerMeter96);
  image_.setDotsPerMeterY(kDotsPerMeter96);
  MeasureCache& cache = Measures();
  const QFont app = QGuiApplication::font();
  if (!cache.valid || !(cache.base == app)) {
    cache.fonts.clear();
    cache.ForgetRecent();
    cache.base = app;
    cache.valid = true;
  }
}

Canvas::~Canvas() = default;

std::shared_ptr<const CanvasGroup> Canvas::GroupSince(size_t first) {
  if (!record_ || first >= record_->size()) return nullptr;
  const auto from = record_->begin() + static_cast<std::ptrdiff_t>(first);
  auto group = std::make_shared<CanvasGroup>();
  for (auto op = from; op != record_->end(); ++op) {
    // A kept group must not point at arrays that change after this pass.
    ResolvePolyline(*op, nullptr, nullptr);
    group->box |= op->box;
    group->ops.push_back(std::move(*op));
  }
  record_->erase(from, record_->end());
  AppendGroup(group);
  return group;
}

void Canvas::AppendGroup(const std::shared_ptr<const CanvasGroup>& group) {
  if (record_ && group && !group->ops.empty()) Record(CanvasOp::kGroup, group->box).group = group;
}

std::uint64_t Canvas::MeasureEpoch() { return Measures().epoch; }

QPainter& Canvas::Painter() {
  if (!painter_) painter_ = std::make_unique<QPainter>(&image_);
  return *painter_;
}

void Canvas::ApplyPen() {
  if (penKnown_ && applied_.ForeColor == pen.ForeColor && applied_.DrawStyle == pen.DrawStyle &&
      applied_.DrawWidth == pen.DrawWidth) {
    return;
  }
  applied_ = pen;
  penKnown_ = true;
  penSet_ = false;
  // Whether the lines go straight into the pixels.
  const bool plainDevice = pen.DrawWidth <= 1 && PlainPainter() && PlainDevice(image_);
  plain_ = plainDevice && PlainPen(pen);
  dotted_ = plainDevice && pen.DrawStyle == 2;
  plainColour_ = ToQColor(pen.ForeColor).rgba();
}

bool Canvas::PlainPainter() const {
  // A painter not yet begun has no clip, transform, smoothing or other
  // composition.
  return !painter_ || (!painter_->hasClipping() && painter_->transform().isIdentity() &&
                       !painter_->testRenderHint(QPainter::Antialiasing) &&
                       painter_->compositionMode() == QPainter::CompositionMode_SourceOver &&
                       painter_->opacity() == 1.0);
}

void Canvas::PainterPenFor(QPen& qpen) const {
  qpen = QPen(ToQColor(pen.ForeColor));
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
}

void Canvas::PainterPen() {
  ApplyPen();
  if (penSet_) return;
  // Building pens costs more than drawing a segment: only for what the
  // painter draws itself.
  QPen qpen;
  PainterPenFor(qpen);
  QPainter& painter = Painter();
  painter.setPen(qpen);
  painter.setBrush(Qt::NoBrush);
  penSet_ = true;
}

void Canvas::Segment(QPoint a, QPoint b) {
  if (plain_) {
    Pixels();
    if (window_ ? PlainLineInto<true>(bits_, stride_, width_, height_, a, b, plainColour_, *window_)
                : PlainLineInto(bits_, stride_, width_, height_, a, b, plainColour_)) {
      return;
    }
  }
  if (window_) {
    missed_ = true;
    return;
  }
  if (dotted_ && DottedLine(image_, a, b, plainColour_)) return;
  PainterPen();
  painter_->drawLine(a, b);
}

void Canvas::ApplyFont() {
  if (fontSet_ && fontSize_ == pen.FontSize && fontBold_ == pen.FontBold) return;
  QPainter& painter = Painter();
  QFont f = painter.font();
  f.setPointSizeF(pen.FontSize > 0 ? pen.FontSize : 1);
  f.setBold(pen.FontBold);
  painter.setFont(f);
  fontSize_ = pen.FontSize;
  fontBold_ = pen.FontBold;
  fontSet_ = true;
}

Canvas::TextMeasure& Canvas::Measure(const std::string& text) {
  MeasureCache& cache = Measures();
  MeasureCache::Recent& recent = cache.recent[MeasureCache::Slot(text, pen.FontSize, pen.FontBold)];
  if (recent.measure && recent.size == pen.FontSize && recent.bold == pen.FontBold && recent.text == text) {
    return *recent.measure;
  }
  TextMeasure& m = MeasureOf(text);
  recent.text = text, recent.size = pen.FontSize, recent.bold = pen.FontBold, recent.measure = &m;
  return m;
}

Canvas::TextMeasure& Canvas::MeasureOf(const std::string& text) {
  MeasureCache& cache = Measures();
  MeasureCache::Font* font = nullptr;
  for (MeasureCache::Font& f : cache.fonts) {
    if (f.size == pen.FontSize && f.bold == pen.FontBold) font = &f;
  }
  if (!font) font = &cache.fonts.emplace_back(MeasureCache::Font{pen.FontSize, pen.FontBold, {}});
  const auto it = font->texts.find(text);
  if (it != font->texts.end()) return it->second;
  // Readouts of a sweep running all day bring new texts without end: start
  // the table afresh now and then rather than let it grow. Nothing handed
  // out before is still in use here: a measure is used at once.
  if (font->texts.size() >= kMostMeasuredTexts) {
    font->texts.clear();
    cache.ForgetRecent();
  }
  ApplyFont();
  const QFontMetricsF metrics(painter_->font(), &image_);
  const QString t = Latin1(text);
  TextMeasure m;
  m.advance = metrics.horizontalAdvance(t);
  m.height = metrics.height();
  m.ascent = metrics.ascent();
  m.ink = metrics.boundingRect(t);
  return font->texts.emplace(text, m).first->second;
}

void Canvas::MoveTo(int x, int y) { curX_ = x, curY_ = y; }

void Canvas::LineTo(int x, int y) {
  if (x != curX_ || y != curY_) {
    CanvasOp* op = nullptr;
    if (Recorded(CanvasOp::kLine, Span(std::min(x, curX_), std::min(y, curY_), std::max(x, curX_), std::max(y, curY_), Margin()), &op)) {
      op->i[0] = curX_, op->i[1] = curY_, op->i[2] = x, op->i[3] = y;
    } else {
      ApplyPen();
      // With a flat cap the end point itself stays undrawn, as the device rule wants.
      Segment(QPoint(curX_, curY_), QPoint(x, y));
    }
  }
  curX_ = x, curY_ = y;
}

void Canvas::Polyline(const std::int32_t* xs, const std::int32_t* ys, int n, const PointChanges* changes) {
  if (n < 1) return;
  if (record_ && changes) {
    CanvasOp& op = Record(CanvasOp::kPolyline, QRect());
    op.xs = xs, op.ys = ys, op.changes = changes, op.count = n;
    op.source = changes->Id();
    op.revision = const_cast<PointChanges*>(changes)->Mark();
    curX_ = xs[n - 1], curY_ = ys[n - 1];
    return;
  }
  if (record_) {
    FillPolyline(Record(CanvasOp::kPolyline, QRect()), xs, ys, n, Margin());
    curX_ = xs[n - 1], curY_ = ys[n - 1];
    return;
  }
  if (damage_) {
    // Run by run: a trace's own box would cover its whole graph.
    std::vector<QRect> runs;
    PolylineBoxes(xs, ys, n, Margin(), &runs);
    for (const QRect& r : runs) damage_->Add(r);
  }
  ApplyPen();
  // One pen for the whole trace; each segment is still a line of its own
  // and a call of its own (a joined polyline, and even a batch of lines in
  // one call, is rasterised a little differently), and a point that repeats
  // the one before draws nothing, as a line to the current position. With a
  // plain one-pixel pen, segments that go on along the same row or column
  // in the same direction put exactly the pixels of one line from the first
  // point to the last, so they are drawn as one.
  const bool merge = pen.DrawStyle == 0 && pen.DrawWidth <= 1;
  for (int i = 1; i < n; ++i) {
    const int sx = xs[i - 1], sy = ys[i - 1];
    int ex = xs[i], ey = ys[i];
    if (ex == sx && ey == sy) continue;
    if (merge && (ex == sx || ey == sy)) {
      while (i + 1 < n) {
        const int nx = xs[i + 1], ny = ys[i + 1];
        const bool repeat = nx == ex && ny == ey;
        const bool onRow = sy == ey && ny == ey && (ex > sx) == (nx > ex);
        const bool onColumn = sx == ex && nx == ex && (ey > sy) == (ny > ey);
        if (!repeat && !onRow && !onColumn) break;
        ex = nx, ey = ny;
        ++i;
      }
    }
    Segment(QPoint(sx, sy), QPoint(ex, ey));
  }
  curX_ = xs[n - 1], curY_ = ys[n - 1];
}

void Canvas::Line(int x1, int y1, int x2, int y2) {
  MoveTo(x1, y1);
  LineTo(x2, y2);
}

void Canvas::Rectangle(int left, int top, int right, int bottom, std::int32_t fill) {
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kRectangle,
               Span(std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom), Margin()),
               &op)) {
    op->i[0] = left, op->i[1] = top, op->i[2] = right, op->i[3] = bottom, op->colour = fill;
    return;
  }
  ApplyPen();
  // The device rectangle covers left..right-1 and top..bottom-1; the outline
  // of a Qt rectangle adds the pen width to its size.
  const QRect outline(left, top, right - 1 - left, bottom - 1 - top);
  if (plain_ && outline.width() >= 1 && outline.height() >= 1 &&
      image_.rect().contains(outline.adjusted(0, 0, 1, 1)) && (!window_ || fill < 0)) {
    PlainRectangle(outline, fill);
    return;
  }
  if (window_) {
    missed_ = true;
    return;
  }
  PainterPen();
  if (fill >= 0) painter_->setBrush(ToQColor(fill));
  painter_->drawRect(outline);
  if (fill >= 0) painter_->setBrush(Qt::NoBrush);
}

void Canvas::PlainRectangle(const QRect& outline, std::int32_t fill) {
  // What the painter puts for a rectangle in a plain one-pixel pen: the
  // fill inside, then the outline on the columns and rows of its edges,
  // both ends included.
  const int x0 = outline.left(), x1 = outline.left() + outline.width();
  const int y0 = outline.top(), y1 = outline.top() + outline.height();
  uchar* bits = image_.bits();
  const qsizetype stride = image_.bytesPerLine();
  const auto row = [&](int y) { return reinterpret_cast<QRgb*>(bits + y * stride); };
  if (fill >= 0 && x1 - x0 >= 2 && y1 - y0 >= 2) {
    Painter().fillRect(QRect(QPoint(x0 + 1, y0 + 1), QPoint(x1 - 1, y1 - 1)), ToQColor(fill));
  }
  if (window_) {
    const QRect& w = *window_;
    for (const int y : {y0, y1}) {
      if (y < w.top() || y > w.bottom()) continue;
      for (int x = std::max(x0, w.left()); x <= std::min(x1, w.right()); ++x) row(y)[x] = plainColour_;
    }
    for (const int x : {x0, x1}) {
      if (x < w.left() || x > w.right()) continue;
      for (int y = std::max(y0 + 1, w.top()); y <= std::min(y1 - 1, w.bottom()); ++y) row(y)[x] = plainColour_;
    }
    return;
  }
  std::fill(row(y0) + x0, row(y0) + x1 + 1, plainColour_);
  std::fill(row(y1) + x0, row(y1) + x1 + 1, plainColour_);
  for (int y = y0 + 1; y < y1; ++y) row(y)[x0] = row(y)[x1] = plainColour_;
}

namespace {

// What an outline the painter draws puts on the picture: with no smoothing
// and an opaque pen its pixels are the pen's colour whatever lay below, so
// they are kept, by what was drawn and where, and put again straight into
// the pixels. The graph draws the same chart circles and arcs on every
// redraw, and the painter's curves cost far more than the pixels.
struct StampKey {
  int kind;
  double v[5];
  std::int32_t colour;
  std::int16_t style, width;
  int imageWidth, imageHeight;
  QImage::Format format;
  bool operator==(const StampKey& o) const {
    return kind == o.kind && std::equal(v, v + 5, o.v) && colour == o.colour && style == o.style &&
           width == o.width && imageWidth == o.imageWidth && imageHeight == o.imageHeight && format == o.format;
  }
};
struct StampHash {
  size_t operator()(const StampKey& k) const {
    std::uint64_t h = static_cast<std::uint64_t>(k.kind) * 0x9E3779B97F4A7C15ull;
    const auto mix = [&h](std::uint64_t x) { h = (h ^ x) * 0x100000001B3ull; };
    for (const double d : k.v) mix(std::bit_cast<std::uint64_t>(d));
    mix(static_cast<std::uint32_t>(k.colour));
    mix(static_cast<std::uint64_t>(k.style) << 16 | static_cast<std::uint16_t>(k.width));
    mix(static_cast<std::uint64_t>(k.imageWidth) << 32 | static_cast<std::uint32_t>(k.imageHeight));
    mix(static_cast<std::uint64_t>(k.format));
    return static_cast<size_t>(h ^ (h >> 31));
  }
};
struct Stamp {
  bool usable = false;  // false: the painter's pixels are not a plain stamp
  QRgb value = 0;
  std::vector<std::uint32_t> at;  // y << 16 | x
};
struct Stamps {
  std::unordered_map<StampKey, Stamp, StampHash> kept;
  QImage scratch;
};
constexpr size_t kMostStamps = 512;
Stamps& KeptStamps() {
  thread_local Stamps stamps;
  return stamps;
}

}  // namespace

bool Canvas::Stamped(int kind, const double (&v)[5], const QRect& box,
                     const std::function<void(QPainter&)>& draw) {
  // Only where the painter's state is its own and the pixels plain 32-bit.
  const int w = image_.width(), h = image_.height();
  if (!PlainPainter() || !PlainDevice(image_) || w > 0xFFFF || h > 0xFFFF) return false;
  StampKey key{kind, {v[0], v[1], v[2], v[3], v[4]}, pen.ForeColor, pen.DrawStyle, pen.DrawWidth, w, h,
               image_.format()};
  Stamps& stamps = KeptStamps();
  auto it = stamps.kept.find(key);
  if (it == stamps.kept.end()) {
    if (stamps.kept.size() >= kMostStamps) stamps.kept.clear();
    Stamp stamp;
    // Drawn on two backgrounds of other colours, with a ring round the
    // primitive's box: the stamp holds when both give the same pixels of one
    // colour, all within the box.
    const QRect inside = box.intersected(image_.rect());
    const QRect ring = box.adjusted(-4, -4, 4, 4).intersected(image_.rect());
    if (stamps.scratch.size() != image_.size() || stamps.scratch.format() != image_.format()) {
      stamps.scratch = QImage(image_.size(), image_.format());
    }
    const QRgb colour = ToQColor(pen.ForeColor).rgba();
    const QRgb backs[2] = {colour ^ 0x00FFFFFFu, colour ^ 0x00808080u};
    std::vector<std::uint32_t> found[2];
    QRgb value = 0;
    bool plain = !ring.isEmpty();
    for (int b = 0; b < 2 && plain; ++b) {
      QImage& s = stamps.scratch;
      for (int y = ring.top(); y <= ring.bottom(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(s.scanLine(y));
        std::fill(row + ring.left(), row + ring.right() + 1, backs[b]);
      }
      {
        QPainter p(&s);
        QPen qpen;
        PainterPenFor(qpen);
        p.setPen(qpen);
        p.setBrush(Qt::NoBrush);
        draw(p);
      }
      for (int y = ring.top(); y <= ring.bottom() && plain; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        for (int x = ring.left(); x <= ring.right(); ++x) {
          if (row[x] == backs[b]) continue;
          if (found[b].empty() && b == 0) value = row[x];
          if (row[x] != value || !inside.contains(x, y)) {
            plain = false;
            break;
          }
          found[b].push_back(static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x));
        }
      }
    }
    stamp.usable = plain && found[0] == found[1];
    stamp.value = value;
    if (stamp.usable) stamp.at = std::move(found[0]);
    it = stamps.kept.emplace(key, std::move(stamp)).first;
  }
  if (!it->second.usable) return false;
  Pixels();
  const QRgb value = it->second.value;
  for (const std::uint32_t a : it->second.at) {
    reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(a >> 16) * stride_)[a & 0xFFFF] = value;
  }
  return true;
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kEllipse,
               Span(std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom), Margin()),
               &op)) {
    op->i[0] = left, op->i[1] = top, op->i[2] = right, op->i[3] = bottom;
    return;
  }
  if (Unwindowed()) return;
  const QRect r(left, top, right - 1 - left, bottom - 1 - top);
  const double v[5] = {double(left), double(top), double(right), double(bottom), 0};
  if (Stamped(CanvasOp::kEllipse, v, Span(std::min(left, right), std::min(top, bottom), std::max(left, right),
                                          std::max(top, bottom), Margin()),
              [&r](QPainter& p) { p.drawEllipse(r); })) {
    return;
  }
  PainterPen();
  painter_->drawEllipse(r);
}

void Canvas::Circle(double cx, double cy, double radius) {
  const double m = Margin() + std::fabs(radius) + 1;
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kCircle, QRectF(QPointF(cx - m, cy - m), QPointF(cx + m, cy + m)).toAlignedRect(), &op)) {
    op->d[0] = cx, op->d[1] = cy, op->d[2] = radius;
    return;
  }
  if (Unwindowed()) return;
  const double v[5] = {cx, cy, radius, 0, 0};
  if (Stamped(CanvasOp::kCircle, v, QRectF(QPointF(cx - m, cy - m), QPointF(cx + m, cy + m)).toAlignedRect(),
              [&](QPainter& p) { p.drawEllipse(QPointF(cx, cy), radius, radius); })) {
    return;
  }
  PainterPen();
  painter_->drawEllipse(QPointF(cx, cy), radius, radius);
}

void Canvas::Arc(double cx, double cy, double radius, double startRad, double endRad) {
  const double m = Margin() + std::fabs(radius) + 1;
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kArc, QRectF(QPointF(cx - m, cy - m), QPointF(cx + m, cy + m)).toAlignedRect(), &op)) {
    op->d[0] = cx, op->d[1] = cy, op->d[2] = radius, op->d[3] = startRad, op->d[4] = endRad;
    return;
  }
  if (Unwindowed()) return;
  double span = endRad - startRad;
  while (span < 0) span += 2 * M_PI;
  const QRectF box(cx - radius, cy - radius, 2 * radius, 2 * radius);
  const int a = static_cast<int>(std::lround(startRad * 180 / M_PI * 16));
  const int alen = static_cast<int>(std::lround(span * 180 / M_PI * 16));
  const double v[5] = {cx, cy, radius, startRad, endRad};
  if (Stamped(CanvasOp::kArc, v, QRectF(QPointF(cx - m, cy - m), QPointF(cx + m, cy + m)).toAlignedRect(),
              [&](QPainter& p) { p.drawArc(box, a, alen); })) {
    return;
  }
  PainterPen();
  painter_->drawArc(box, a, alen);
}

void Canvas::FillRect(int left, int top, int right, int bottom, std::int32_t colour) {
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kFillRect,
               Span(std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom), 1),
               &op)) {
    op->i[0] = left, op->i[1] = top, op->i[2] = right, op->i[3] = bottom, op->colour = colour;
    return;
  }
  if (Unwindowed()) return;
  Painter().fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ToQColor(colour));
}

void Canvas::SetPixel(int x, int y, std::int32_t colour) {
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kPixel, QRect(x - 1, y - 1, 3, 3), &op)) {
    op->i[0] = x, op->i[1] = y, op->colour = colour;
    return;
  }
  if (Unwindowed()) return;
  if (x >= 0 && y >= 0 && x < image_.width() && y < image_.height()) image_.setPixelColor(x, y, ToQColor(colour));
}

void Canvas::Print(double x, double y, const std::string& text) {
  TextMeasure& m = Measure(text);
  // The advance box and the ink box, with room for smoothed edges.
  const QRectF advance(x, y, m.advance, m.height);
  const QRect box = advance.united(m.ink.translated(x, y + m.ascent)).toAlignedRect().adjusted(-3, -3, 3, 3);
  CanvasOp* op = nullptr;
  if (Recorded(CanvasOp::kText, box, &op)) {
    op->d[0] = x, op->d[1] = y, op->text = text;
    return;
  }
  const QPointF at(x, y + m.ascent);
  const QRgb colour = ToQColor(pen.ForeColor).rgba();
  // Kept glyphs need no painter: one not yet begun stays so.
  if (!painter_ && m.shaped && GlyphsLandAsText(at, m.runs) &&
      DrawKeptGlyphs(image_, nullptr, at, m.runs, colour, m.kept, window_)) {
    return;
  }
  if (window_) {
    if (painter_ && m.shaped && GlyphsLandAsText(at, m.runs)) {
      painter_->setPen(ToQColor(pen.ForeColor));
      penSet_ = false;
      if (DrawKeptGlyphs(image_, painter_.get(), at, m.runs, colour, m.kept, window_)) return;
    }
    missed_ = true;
    return;
  }
  ApplyFont();
  // Text takes a plain pen of the colour; the line pen is set again before the next line.
  painter_->setPen(ToQColor(pen.ForeColor));
  penSet_ = false;
  if (!m.shaped) {
    QTextLayout layout(Latin1(text), painter_->font(), &image_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(painter_->layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setPosition(QPointF(0, 0));
    layout.endLayout();
    m.runs = layout.glyphRuns();
    const double base = line.isValid() ? line.ascent() : 0;
    for (QGlyphRun& run : m.runs) {
      QList<QPointF> places = run.positions();
      for (QPointF& p : places) p.ry() -= base;
      run.setPositions(places);
    }
    m.shaped = true;
  }
  if (!GlyphsLandAsText(at, m.runs)) {
    painter_->drawText(at, Latin1(text));
    return;
  }
  if (DrawKeptGlyphs(image_, painter_.get(), at, m.runs, colour, m.kept)) return;
  for (const QGlyphRun& run : m.runs) painter_->drawGlyphRun(at, run);
}

double Canvas::TextWidth(const std::string& text) { return Measure(text).advance; }

double Canvas::TextHeight(const std::string& text) { return Measure(text).height; }

}  // namespace qv
