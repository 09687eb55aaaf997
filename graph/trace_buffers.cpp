#include "graph/trace_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "forms/forms.h"
#include "forms/main_window.h"
#include "platform/canvas.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// Half to even, as RoundHalfEven, for a pixel coordinate: every point of
// every trace passes here on each redraw. Adding and taking away 1.5 x 2^52
// leaves a value below 2^51 rounded to a whole number by the processor's own
// rounding, which is to nearest with halves to even.
double RoundPixel(double v) {
  constexpr double kShift = 6755399441055744.0;
  if (!(std::fabs(v) < 1e9)) return RoundHalfEven(v);
  return (v + kShift) - kShift;
}

// Rounds a pixel coordinate already limited to [lo, hi]; a value that is no
// number at all lands on `fallback` instead of overflowing the conversion.
std::int32_t PixelIn(double v, double lo, double hi, double fallback) {
  if (std::isnan(v)) v = fallback;
  if (v > hi) v = hi;
  if (v < lo) v = lo;
  return static_cast<std::int32_t>(RoundPixel(v));
}

// The two quotients that scale a rectangular graph, for the inputs they were
// last worked out from: a division costs more than all the rest of placing a
// point. Kept per graph, since a sweep or a redraw hands the channels their
// points in turn, one graph after the other for each point.
struct RectScale {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  std::int16_t points = -1;
  float scaleDiv = 0;
  double dx = 0, ky = 0;
};

const RectScale& ScaleOf(int graph, const GraphSetupRec& r) {
  thread_local RectScale scales[4];
  RectScale& last = scales[graph & 3];
  if (last.points != r.NumPoints || last.left != r.Left || last.right != r.Right || last.top != r.Top ||
      last.bottom != r.Bottom || !(last.scaleDiv == r.ScaleDiv)) {
    last.left = r.Left, last.top = r.Top, last.right = r.Right, last.bottom = r.Bottom;
    last.points = r.NumPoints, last.scaleDiv = r.ScaleDiv;
    // A graph of fewer than two points has no spacing; all points sit at Left
    // rather than dividing by zero.
    last.dx = r.NumPoints >= 2 ? static_cast<double>(r.Right - r.Left) / (r.NumPoints - 1) : 0.0;
    const float eightDivs = 8 * r.ScaleDiv;
    last.ky = static_cast<double>(r.Top - r.Bottom) / eightDivs;
  }
  return last;
}

}  // namespace

void SetupGraph(Graph& gr, int graph, Flag isActive, Flag displayed, double xStart, double xStep, double refValue,
                double scaleDiv, int refPos, int points, const std::string& units, Flag polar, Flag timeAxis) {
  GraphSetupRec& r = gr.GraphSetup[graph];
  r.IsActive = isActive;
  r.Displayed = displayed;
  r.Polar = polar;
  r.TimeAxis = timeAxis;
  r.ScaleDiv = static_cast<float>(scaleDiv);
  r.RefValue = refValue;
  r.RefPos = static_cast<std::int16_t>(refPos);
  if (IsSet(timeAxis)) {
    r.TStart = static_cast<float>(xStart);
    r.TStep = static_cast<float>(xStep);
  } else {
    r.XStart = xStart;
    r.XStep = xStep;
  }
  r.NumPoints = static_cast<std::int16_t>(points);
  r.Units = units;
}

namespace {

// What places the points of one rectangular graph, taken out of its record
// once: a pass over a whole trace then keeps it at hand (the record could
// share memory with the pixels written, as far as the compiler knows).
struct RectPlacement {
  double left, top, bottom, refValue, dx, ky;
  float refOffset;

  RectPlacement(int graph, GraphSetupRec& r) {
    if (std::fabs(r.ScaleDiv) < 1e-14f) r.ScaleDiv = std::copysign(1e-14f, r.ScaleDiv);
    const RectScale& scale = ScaleOf(graph, r);
    left = r.Left, top = r.Top, bottom = r.Bottom, refValue = r.RefValue;
    dx = scale.dx, ky = scale.ky;
    refOffset = static_cast<float>(8 - r.RefPos) * r.ScaleDiv;
  }
  void Place(int point, double value, std::int32_t& x, std::int32_t& y) const {
    x = static_cast<std::int32_t>(RoundPixel(left + (point - 1) * dx));
    const double yv = bottom + (refOffset + (value - refValue)) * ky;
    y = PixelIn(yv, top, bottom, bottom);
  }
  // Place for points 1..n (element i = point i), in a loop without a branch
  // per point when every coordinate is sure to be rounded by the shift of
  // RoundPixel: each x lies between those of points 1 and n, and each y,
  // once limited, between Top and Bottom.
  void PlaceAll(const double* values, std::int32_t* px, std::int32_t* py, int n) const {
    const bool near = std::fabs(top) < 1e9 && std::fabs(bottom) < 1e9 && std::fabs(left) < 1e9 &&
                      std::fabs(left + (n - 1) * dx) < 1e9;
    if (!near) {
      for (int i = 1; i <= n; ++i) Place(i, values[i], px[i], py[i]);
      return;
    }
    constexpr double kShift = 6755399441055744.0;
    int i = 1;
#if defined(__SSE2__)
    // Two points at a time, in the same operations: min and max pick as the
    // comparisons below do (the value is no NaN there), and truncating a
    // whole number casts it as static_cast does.
    const __m128d vLeft = _mm_set1_pd(left), vDx = _mm_set1_pd(dx), vShift = _mm_set1_pd(kShift);
    const __m128d vTop = _mm_set1_pd(top), vBottom = _mm_set1_pd(bottom), vRef = _mm_set1_pd(refValue);
    const __m128d vOffset = _mm_set1_pd(refOffset), vKy = _mm_set1_pd(ky), vTwo = _mm_set1_pd(2.0);
    __m128d vIndex = _mm_set_pd(1.0, 0.0);  // i - 1 and i
    for (; i < n; i += 2) {
      const __m128d xv = _mm_add_pd(vLeft, _mm_mul_pd(vIndex, vDx));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(px + i),
                       _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(xv, vShift), vShift)));
      __m128d yv = _mm_add_pd(
          vBottom, _mm_mul_pd(_mm_add_pd(vOffset, _mm_sub_pd(_mm_loadu_pd(values + i), vRef)), vKy));
      const __m128d nan = _mm_cmpunord_pd(yv, yv);
      yv = _mm_or_pd(_mm_and_pd(nan, vBottom), _mm_andnot_pd(nan, yv));
      yv = _mm_max_pd(vTop, _mm_min_pd(vBottom, yv));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(py + i),
                       _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(yv, vShift), vShift)));
      vIndex = _mm_add_pd(vIndex, vTwo);
    }
#endif
    for (; i <= n; ++i) {
      const double xv = left + (i - 1) * dx;
      px[i] = static_cast<std::int32_t>((xv + kShift) - kShift);
      double yv = bottom + (refOffset + (values[i] - refValue)) * ky;
      yv = std::isnan(yv) ? bottom : yv;
      yv = yv > bottom ? bottom : yv;
      yv = yv < top ? top : yv;
      py[i] = static_cast<std::int32_t>((yv + kShift) - kShift);
    }
  }
};

// The same for a Smith graph.
struct PolarPlacement {
  double left, top, right, bottom, h, cx, cy;

  explicit PolarPlacement(const GraphSetupRec& r) {
    left = r.Left, top = r.Top, right = r.Right, bottom = r.Bottom;
    const double w = r.Right - r.Left;
    h = r.Bottom - r.Top;
    cx = RoundPixel(r.Left + w / 2), cy = RoundPixel(r.Top + h / 2);
  }
  void Place(double re, double im, std::int32_t& x, std::int32_t& y) const {
    x = PixelIn(RoundPixel(cx + re * h / 2), left, right, cx);
    y = PixelIn(RoundPixel(cy - im * h / 2), top, bottom, cy);
  }
  // Place for points 1..n (element i = point i). When the box and the centre
  // lie within RoundPixel's shift, so does whatever the limits let through:
  // a coordinate it would round otherwise (beyond 1e9 either way, infinite)
  // comes out of the shift beyond 1e9 the same way and is limited to the
  // same edge, and one that is no number stays none and takes the centre.
  void PlaceAll(const double* re, const double* im, std::int32_t* px, std::int32_t* py, int n) const {
    int i = 1;
#if defined(__SSE2__)
    const bool near = std::fabs(left) < 1e9 && std::fabs(right) < 1e9 && std::fabs(top) < 1e9 &&
                      std::fabs(bottom) < 1e9 && std::fabs(cx) < 1e9 && std::fabs(cy) < 1e9;
    if (near) {
      constexpr double kShift = 6755399441055744.0;
      const __m128d vShift = _mm_set1_pd(kShift), vH = _mm_set1_pd(h), vTwo = _mm_set1_pd(2.0);
      const __m128d vCx = _mm_set1_pd(cx), vCy = _mm_set1_pd(cy);
      const __m128d vLeft = _mm_set1_pd(left), vRight = _mm_set1_pd(right);
      const __m128d vTop = _mm_set1_pd(top), vBottom = _mm_set1_pd(bottom);
      // Rounded by the shift, then as PixelIn: no number to the centre, then
      // the upper and the lower limit.
      const auto limit = [vShift](__m128d v, __m128d lo, __m128d hi, __m128d centre) {
        v = _mm_sub_pd(_mm_add_pd(v, vShift), vShift);
        const __m128d nan = _mm_cmpunord_pd(v, v);
        v = _mm_or_pd(_mm_and_pd(nan, centre), _mm_andnot_pd(nan, v));
        return _mm_cvttpd_epi32(_mm_max_pd(lo, _mm_min_pd(hi, v)));
      };
      for (; i < n; i += 2) {
        const __m128d xv = _mm_add_pd(vCx, _mm_div_pd(_mm_mul_pd(_mm_loadu_pd(re + i), vH), vTwo));
        const __m128d yv = _mm_sub_pd(vCy, _mm_div_pd(_mm_mul_pd(_mm_loadu_pd(im + i), vH), vTwo));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(px + i), limit(xv, vLeft, vRight, vCx));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(py + i), limit(yv, vTop, vBottom, vCy));
      }
    }
#endif
    for (; i <= n; ++i) Place(re[i], im[i], px[i], py[i]);
  }
};

}  // namespace

void ValueToPixelRect(Graph& gr, int graph, int point, double value, std::int32_t& x, std::int32_t& y) {
  RectPlacement(graph, gr.GraphSetup[graph]).Place(point, value, x, y);
}

void ValueToPixelPolar(const Graph& gr, int graph, double re, double im, std::int32_t& x, std::int32_t& y) {
  PolarPlacement(gr.GraphSetup[graph]).Place(re, im, x, y);
}

void StoreTracePoint(Graph& gr, int point, int graph, int slot, double value, double im) {
  std::int32_t x = 0, y = 0;
  if (IsSet(gr.GraphSetup[graph].Polar)) {
    ValueToPixelPolar(gr, graph, value, im, x, y);
  } else {
    ValueToPixelRect(gr, graph, point, value, x, y);
  }
  TraceRec& t = gr.TraceBuf(graph, slot);
  t.V1[point] = value;
  t.V2[point] = im;
  t.PX[point] = x;
  t.PY[point] = y;
}

void SetPenFromTrace(Canvas& dc, const TraceRec& t) {
  dc.pen.ForeColor = t.Color;
  dc.pen.DrawStyle = t.DrawStyle;
  dc.pen.DrawWidth = t.DrawWidth;
}

void DrawCachedPolyline(Canvas& dc, const TraceRec& t, int points) {
  if (points < 1) return;
  (void)t.PX[points];  // the buffer holds every point asked for
  dc.Polyline(&t.PX[1], &t.PY[1], points);
}

void PlaceTrace(Graph& gr, int graph, int slot, int points, Flag hasData) {
  gr.PlotPointCount = static_cast<float>(points);
  TraceRec& t = gr.TraceBuf(graph, slot);
  t.Visible = kTrue;
  t.NumPoints = static_cast<std::int16_t>(points);
  GraphSetupRec& r = gr.GraphSetup[graph];
  const bool polar = IsSet(r.Polar);
  // The buffers' own storage for the points they hold; a count beyond them
  // still fails at the first point outside, after placing those within.
  const int n = std::min(points, kMaxPoints);
  double *v1 = t.V1.data(), *v2 = t.V2.data();
  std::int32_t *px = t.PX.data(), *py = t.PY.data();
  static_assert(decltype(t.V1)::kLo == 0 && decltype(t.PX)::kLo == 0);
  if (!IsSet(hasData)) {
    for (int i = 1; i <= n; ++i) {
      if (polar) {
        v1[i] = 0;
        v2[i] = 0;
      } else {
        v1[i] = r.RefValue;
      }
    }
  }
  if (n >= 1) {
    if (polar) {
      PolarPlacement(r).PlaceAll(v1, v2, px, py, n);
    } else {
      RectPlacement(graph, r).PlaceAll(v1, px, py, n);
    }
  }
  if (points > n) (void)t.V1[points];
}

void StoreTracePoints(Graph& gr, int points, int graph, int slot, const double* values, const double* ims) {
  if (points < 1) return;
  if (points > kMaxPoints) {  // fails as storing them one by one does, at the first beyond
    for (int i = 1; i <= points; ++i) StoreTracePoint(gr, i, graph, slot, values[i], ims ? ims[i] : 0);
    return;
  }
  GraphSetupRec& r = gr.GraphSetup[graph];
  TraceRec& t = gr.TraceBuf(graph, slot);
  double *v1 = t.V1.data(), *v2 = t.V2.data();
  std::int32_t *px = t.PX.data(), *py = t.PY.data();
  // memmove: a caller may hand over the buffer's own values.
  std::memmove(v1 + 1, values + 1, sizeof(double) * static_cast<std::size_t>(points));
  if (ims) {
    std::memmove(v2 + 1, ims + 1, sizeof(double) * static_cast<std::size_t>(points));
  } else {
    std::fill(v2 + 1, v2 + points + 1, 0.0);
  }
  if (IsSet(r.Polar)) {
    PolarPlacement(r).PlaceAll(v1, v2, px, py, points);
  } else {
    RectPlacement(graph, r).PlaceAll(v1, px, py, points);
  }
}

void PlotTrace(Graph& gr, Canvas& dc, int graph, int slot, int points, Flag hasData) {
  PlaceTrace(gr, graph, slot, points, hasData);
  TraceRec& t = gr.TraceBuf(graph, slot);
  SetPenFromTrace(dc, t);
  DrawCachedPolyline(dc, t, points);
}

void HideTrace(Graph& gr, int graph, int slot) { gr.TraceBuf(graph, slot).Visible = kFalse; }

void RedrawTraces(Graph& gr, Canvas& dc) {
  for (int g = 0; g <= 3; ++g) {
    if (!IsSet(gr.GraphSetup[g].Displayed)) continue;
    for (int s = kMemorySlot; s <= kLowerLimitSlot; ++s) {
      const TraceRec& t = gr.TraceBuf(g, s);
      if (!IsSet(t.Visible)) continue;
      SetPenFromTrace(dc, t);
      DrawCachedPolyline(dc, t, t.NumPoints);
    }
  }
  SetPenFromTrace(dc, gr.TraceBuf(0, kDataSlot));
}

void FillGraphArea(Forms& forms) {
  PictureBox& pic = *forms.form1().PicGraph;
  PenState& pen = pic.Pen();
  const std::int32_t savedFore = pen.ForeColor;
  const std::int32_t background = forms.state.settings.ColourBackground;
  pen.ForeColor = background;
  {
    auto dc = pic.Draw();
    dc->Rectangle(0, 0, pic.ScaleWidth(), pic.ScaleHeight(), background);
  }
  pen.ForeColor = savedFore;
}

void ClearGraphArea(Forms& forms, Flag keep) {
  if (keep != kTrue) FillGraphArea(forms);
  forms.form1().PicGraph->StoreBackground();
}

void InitTraceStyles(Graph& gr, const Settings& settings) {
  for (int g = 0; g <= 3; ++g) {
    for (int s = 0; s <= 3; ++s) {
      TraceRec& t = gr.TraceBuf(g, s);
      t.DrawWidth = 1;
      t.DrawStyle = 0;
      t.Color = s == kDataSlot     ? settings.ColourDataTrace
                : s == kMemorySlot ? settings.ColourMemoryTrace
                                   : settings.ColourLimit;
    }
  }
  gr.GridPen = {settings.ColourGrid, 2, 1};
  gr.FramePen = {settings.ColourOutline, 0, 1};
}

}  // namespace qv
