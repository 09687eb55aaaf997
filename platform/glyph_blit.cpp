#include "platform/glyph_blit.h"

#include <QRawFont>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

constexpr int kDotsPerMeter96 = 3780;  // 96 dots per inch, as the canvas keeps its images

// x * a / 255 for each byte of x, rounded as the painter rounds it.
inline std::uint32_t ByteMul(std::uint32_t x, std::uint32_t a) {
  std::uint32_t t = (x & 0xff00ff) * a;
  t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
  x = ((x >> 8) & 0xff00ff) * a;
  x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
  return x | t;
}

// The painter's blend of an opaque colour over an opaque pixel with coverage c.
inline std::uint32_t Blend(std::uint32_t colour, std::uint32_t pixel, std::uint32_t c) {
  return c == 255 ? colour : ByteMul(colour, c) + ByteMul(pixel, 255 - c);
}

// The coverage of one glyph at one place within a pixel, relative to the
// whole pixel of that place.
struct GlyphMask {
  int left = 0, top = 0, width = 0, height = 0;
  // Rows top down, each of `pitch` bytes: three past the width stay nought,
  // so that four pixels at a time can be blended from any covered one.
  int pitch = 0;
  std::vector<std::uint8_t> coverage;
  // Per row, the first covered column and one past the last (none: equal).
  std::vector<std::int16_t> from, to;
};

// Calls f(pixel row, coverage row, first, end, limit) for each row part of
// `m`, placed with its whole pixel at (x, y), that lies within `clip`; the
// pixels from `limit` on lie outside it.
template <typename F>
void ForEachRow(const GlyphMask& m, int x, int y, const QRect& clip, uchar* bits, qsizetype stride, F&& f) {
  const int x0 = x + m.left, y0 = y + m.top;
  const int r0 = std::max(0, clip.top() - y0), r1 = std::min(m.height, clip.bottom() + 1 - y0);
  const int c0 = clip.left() - x0, c1 = clip.right() + 1 - x0;
  for (int r = r0; r < r1; ++r) {
    const int first = std::max<int>(m.from[static_cast<size_t>(r)], c0);
    const int end = std::min<int>(m.to[static_cast<size_t>(r)], c1);
    if (first >= end) continue;
    auto* line = reinterpret_cast<std::uint32_t*>(bits + static_cast<qsizetype>(y0 + r) * stride) + x0;
    f(line, &m.coverage[static_cast<size_t>(r) * static_cast<size_t>(m.pitch)], first, end, c1);
  }
}

#if defined(__SSE2__)
// Blend for four pixels at once, each byte in a 16-bit lane: a product of
// two bytes, its rounding and the sum of the two rounded products (at most
// 255) all fit there, so the result is Blend's to the bit. Coverage 0 gives
// the pixel and 255 the colour, as Blend does.
inline __m128i RoundedProduct(__m128i a, __m128i b) {
  const __m128i t = _mm_mullo_epi16(a, b);
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

inline void Blend4(std::uint32_t* line, const std::uint8_t* cov, __m128i colour16) {
  const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(255);
  std::uint32_t c4;
  std::memcpy(&c4, cov, 4);
  __m128i c = _mm_cvtsi32_si128(static_cast<int>(c4));
  c = _mm_unpacklo_epi8(c, c);
  c = _mm_unpacklo_epi16(c, c);  // each coverage in the four bytes of its pixel
  const __m128i cLo = _mm_unpacklo_epi8(c, zero), cHi = _mm_unpackhi_epi8(c, zero);
  const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
  const __m128i pLo = _mm_unpacklo_epi8(px, zero), pHi = _mm_unpackhi_epi8(px, zero);
  const __m128i lo =
      _mm_add_epi16(RoundedProduct(colour16, cLo), RoundedProduct(pLo, _mm_sub_epi16(full, cLo)));
  const __m128i hi =
      _mm_add_epi16(RoundedProduct(colour16, cHi), RoundedProduct(pHi, _mm_sub_epi16(full, cHi)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_packus_epi16(lo, hi));
}
#endif

void BlendMask(const GlyphMask& m, int x, int y, const QRect& clip, uchar* bits, qsizetype stride,
               std::uint32_t colour) {
#if defined(__SSE2__)
  const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), _mm_setzero_si128());
#endif
  ForEachRow(m, x, y, clip, bits, stride,
             [&](std::uint32_t* line, const std::uint8_t* cov, int first, int end, int limit) {
               int i = first;
#if defined(__SSE2__)
               // Past `end` the coverage is nought: those pixels stay as they are.
               for (; i < end && i + 4 <= limit; i += 4) Blend4(line + i, cov + i, colour16);
#endif
               for (; i < end; ++i) {
                 if (cov[i]) line[i] = Blend(colour, line[i], cov[i]);
               }
             });
}

// A scratch image as the canvas keeps its images.
QImage Scratch(int w, int h) {
  QImage s(w, h, QImage::Format_RGB32);
  s.setDotsPerMeterX(kDotsPerMeter96);
  s.setDotsPerMeterY(kDotsPerMeter96);
  return s;
}

// A background of many colours and greys, on which a blend in another light
// or of coloured coverage shows, opaque and see-through.
void FillProbe(QImage& s) {
  const bool premultiplied = s.format() == QImage::Format_ARGB32_Premultiplied;
  for (int y = 0; y < s.height(); ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(s.scanLine(y));
    for (int x = 0; x < s.width(); ++x) {
      const std::uint32_t v = static_cast<std::uint32_t>(x * 37 + y * 101);
      const std::uint32_t alpha = (x + y) % 3 ? (v * 11 + 7) & 0xff : 0xff;
      const std::uint32_t p =
          alpha << 24 | ((v * 7) & 0xff) << 16 | ((v * 3 + 90) & 0xff) << 8 | ((v * 5 + 200) & 0xff);
      line[x] = premultiplied ? qPremultiply(p) : p;
    }
  }
}

constexpr std::uint32_t kProbeColour = 0xff3a7fc5;

// The mask of coverage(x, y) over [x0, x1] x [y0, y1] (already the bounds of
// what is covered), placed with (x0, y0) at (left, top).
template <typename Coverage>
GlyphMask Crop(int x0, int y0, int x1, int y1, int left, int top, Coverage&& coverage) {
  GlyphMask m;
  m.left = left, m.top = top, m.width = x1 - x0 + 1, m.height = y1 - y0 + 1;
  m.pitch = m.width + 3;
  m.coverage.assign(static_cast<size_t>(m.pitch) * static_cast<size_t>(m.height), 0);
  for (int y = 0; y < m.height; ++y) {
    int from = m.width, to = 0;
    for (int x = 0; x < m.width; ++x) {
      const std::uint8_t c = coverage(x0 + x, y0 + y);
      m.coverage[static_cast<size_t>(y * m.pitch + x)] = c;
      if (c) from = std::min(from, x), to = x + 1;
    }
    m.from.push_back(static_cast<std::int16_t>(from < to ? from : 0));
    m.to.push_back(static_cast<std::int16_t>(to));
  }
  return m;
}

// The mask of glyph `glyph` of `font` placed at `fx`, `fy` 64ths within a
// pixel, from the painter's drawing of it alone in white on black; null
// where that is not a grey coverage or strays past a margin round its bounds.
// Whether the masks give the painter's pixels is checked by text (Check).
std::shared_ptr<const GlyphMask> MakeMask(const QRawFont& font, quint32 glyph, int fx, int fy,
                                          QPainter::RenderHints hints) {
  const QRectF b = font.boundingRect(glyph);
  if (!(std::abs(b.left()) < 1000 && std::abs(b.top()) < 1000 && b.width() < 1000 && b.height() < 1000))
    return nullptr;
  // A margin all round that a glyph whose ink strays past its bounds shows in.
  constexpr int kMargin = 4;
  const int ox = kMargin - static_cast<int>(std::floor(b.left())),
            oy = kMargin - static_cast<int>(std::floor(b.top()));
  const int w = std::max(1, static_cast<int>(std::ceil(b.right())) + ox + kMargin);
  const int h = std::max(1, static_cast<int>(std::ceil(b.bottom())) + oy + kMargin);
  QGlyphRun one;
  one.setRawFont(font);
  one.setGlyphIndexes({glyph});
  one.setPositions({QPointF(ox + fx / 64.0, oy + fy / 64.0)});
  QImage white = Scratch(w, h);
  white.fill(0xff000000u);
  {
    QPainter p(&white);
    p.setRenderHints(hints, true);
    p.setRenderHints(~hints, false);
    p.setPen(Qt::white);
    p.drawGlyphRun(QPointF(0, 0), one);
  }
  auto m = std::make_shared<GlyphMask>();
  int x0 = w, x1 = -1, y0 = h, y1 = -1;
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const std::uint32_t*>(white.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = line[x] & 0xffffff;
      if (!c) continue;
      if (c != (c & 0xff) * 0x010101u) return nullptr;                   // coloured coverage
      if (x == 0 || y == 0 || x == w - 1 || y == h - 1) return nullptr;  // ink beyond the margin
      x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
  }
  if (x1 >= x0) {
    *m = Crop(x0, y0, x1, y1, x0 - ox, y0 - oy, [&](int x, int y) {
      return static_cast<std::uint8_t>(reinterpret_cast<const std::uint32_t*>(white.constScanLine(y))[x] &
                                       0xff);
    });
  }
  return m;
}

// Masks by font, glyph and place within a pixel, shared by every text.
struct MaskStore {
  std::unordered_map<QString, std::unordered_map<std::uint64_t, std::shared_ptr<const GlyphMask>>> fonts;
  size_t count = 0;
};
constexpr size_t kMostMasks = 20000;
MaskStore& Masks() {
  static MaskStore store;
  return store;
}

// What tells one font's glyph drawing from another's.
QString FontKey(const QRawFont& f, QPainter::RenderHints hints) {
  return f.familyName() + QLatin1Char('|') + f.styleName() + QLatin1Char('|') +
         QString::number(f.pixelSize(), 'g', 17) + QLatin1Char('|') + QString::number(f.weight()) +
         QLatin1Char('|') + QString::number(f.style()) + QLatin1Char('|') +
         QString::number(static_cast<int>(f.hintingPreference())) + QLatin1Char('|') +
         QString::number(static_cast<int>(hints));
}

// The painter draws a text of `colour` on `image` as a plain blend of the
// glyphs' coverage: a 32-bit image, no clip, transform or opacity, the
// ordinary composition and a solid opaque pen of the colour.
bool PlainPainter(const QImage& image, const QPainter* painter, QRgb colour) {
  const QImage::Format f = image.format();
  if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
    return false;
  if (qAlpha(colour) != 255 || image.devicePixelRatio() != 1) return false;
  if (!painter) return true;  // one just begun: none of the below
  if (painter->device() != &image) return false;
  const QPainter& p = *painter;
  if (p.hasClipping() || !p.deviceTransform().isIdentity() || p.opacity() != 1 ||
      p.compositionMode() != QPainter::CompositionMode_SourceOver || p.backgroundMode() != Qt::TransparentMode) {
    return false;
  }
  const QPen& pen = p.pen();
  return pen.style() == Qt::SolidLine && pen.brush().style() == Qt::SolidPattern &&
         pen.color().rgba() == colour && pen.brush().transform().isIdentity();
}

// The render hints a painter starts with on an image of format `f`.
QPainter::RenderHints FirstHints(QImage::Format f) {
  thread_local std::vector<std::pair<QImage::Format, QPainter::RenderHints>> known;
  for (const auto& [format, hints] : known) {
    if (format == f) return hints;
  }
  QImage probe(1, 1, f);
  const QPainter p(&probe);
  known.emplace_back(f, p.renderHints());
  return known.back().second;
}

// Whole 64ths of `v`, when it is one.
bool Sixtyfourths(double v, int& out) {
  const double s = v * 64;
  if (!(std::abs(s) < 1e9) || s != std::trunc(s)) return false;
  out = static_cast<int>(s);
  return true;
}

}  // namespace

struct KeptGlyphs {
  struct Piece {
    std::shared_ptr<const GlyphMask> mask;
    int dx, dy;  // whole pixels of the glyph's place from the text's
  };
  enum State { kUnchecked, kGood, kPainter };
  struct Place {
    int fx, fy;                                             // 64ths of the text's start within its pixel
    State state[3] = {kUnchecked, kUnchecked, kUnchecked};  // by image format (see FormatIndex)
    // The glyphs' masks joined into as few as blend alike (see Layers),
    // placed from the text's whole pixel.
    std::vector<GlyphMask> layers;
    QRect bounds;  // of every mask, from the text's whole pixel
    QRect reach;   // the bounds and every glyph's whole pixel
  };
  std::vector<Place> places;
  QPainter::RenderHints hints;
};

namespace {

// A text's places within a pixel seen, up to this many; a text moving on
// starts afresh.
constexpr size_t kMostPlaces = 64;

// The formats drawn on, as 0..2.
int FormatIndex(QImage::Format f) {
  return f == QImage::Format_RGB32 ? 0 : f == QImage::Format_ARGB32 ? 1 : 2;
}

// Glyphs whose covered pixels do not meet are blended in one pass, from one
// mask: the painter blends them one after another, and a pixel only one of
// them covers comes out the same. Where one meets the glyphs before it, it
// starts another mask, blended after.
std::vector<GlyphMask> Layers(const std::vector<KeptGlyphs::Piece>& pieces, const QRect& bounds) {
  std::vector<GlyphMask> layers;
  if (bounds.isEmpty()) return layers;
  const int w = bounds.width(), h = bounds.height();
  std::vector<std::uint8_t> layer(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  int x0 = w, x1 = -1, y0 = h, y1 = -1;  // what the layer covers
  const auto at = [&](int x, int y) -> std::uint8_t& { return layer[static_cast<size_t>(y * w + x)]; };
  const auto finish = [&] {
    if (x1 < x0) return;
    layers.push_back(Crop(x0, y0, x1, y1, x0 + bounds.left(), y0 + bounds.top(), at));
    std::fill(layer.begin(), layer.end(), 0);
    x0 = w, x1 = -1, y0 = h, y1 = -1;
  };
  for (const KeptGlyphs::Piece& p : pieces) {
    const GlyphMask& m = *p.mask;
    const int left = m.left + p.dx - bounds.left(), top = m.top + p.dy - bounds.top();
    const auto cov = [&](int x, int y) { return m.coverage[static_cast<size_t>(y * m.pitch + x)]; };
    bool meets = false;
    for (int y = 0; y < m.height && !meets; ++y) {
      for (int x = 0; x < m.width; ++x) meets = meets || (cov(x, y) && at(left + x, top + y));
    }
    if (meets) finish();
    for (int y = 0; y < m.height; ++y) {
      for (int x = 0; x < m.width; ++x) {
        if (!cov(x, y)) continue;
        at(left + x, top + y) = cov(x, y);
        x0 = std::min(x0, left + x), x1 = std::max(x1, left + x), y0 = std::min(y0, top + y),
        y1 = std::max(y1, top + y);
      }
    }
  }
  finish();
  return layers;
}

// The masks of `runs` started at `fx`, `fy`; false where a glyph has no mask.
bool MakePlace(const QList<QGlyphRun>& runs, QPainter::RenderHints hints, KeptGlyphs::Place& place) {
  std::vector<KeptGlyphs::Piece> pieces;
  place.reach = QRect(0, 0, 1, 1);
  MaskStore& store = Masks();
  if (store.count >= kMostMasks) store.fonts.clear(), store.count = 0;
  for (const QGlyphRun& run : runs) {
    const QRawFont font = run.rawFont();
    auto& masks = store.fonts[FontKey(font, hints)];
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> at = run.positions();
    if (glyphs.size() != at.size()) return false;
    for (qsizetype i = 0; i < glyphs.size(); ++i) {
      int px, py;
      if (!Sixtyfourths(at[i].x(), px) || !Sixtyfourths(at[i].y(), py)) return false;
      const int gx = place.fx + px, gy = place.fy + py;
      const int fx = gx & 63, fy = gy & 63;
      const std::uint64_t key = static_cast<std::uint64_t>(glyphs[i]) << 12 |
                                static_cast<std::uint64_t>(fx) << 6 | static_cast<std::uint64_t>(fy);
      auto it = masks.find(key);
      if (it == masks.end()) {
        it = masks.emplace(key, MakeMask(font, glyphs[i], fx, fy, hints)).first;
        ++store.count;
        if (!it->second) ++KeptGlyphTally().refuted;
      }
      if (!it->second) return false;
      const GlyphMask& m = *it->second;
      pieces.push_back({it->second, gx >> 6, gy >> 6});
      if (m.width) place.bounds |= QRect(m.left + (gx >> 6), m.top + (gy >> 6), m.width, m.height);
      place.reach |= QRect(gx >> 6, gy >> 6, 1, 1);
    }
  }
  place.reach |= place.bounds;
  if (place.bounds.width() > 30000 || place.bounds.height() > 30000) return false;  // rows count in 16 bits
  place.layers = Layers(pieces, place.bounds);
  return true;
}

// Whether the layers of `place` give the painter's pixels for the whole
// text, drawn at that place within a pixel on an image of `format` over the
// probe background, opaque and see-through, with a margin round them for ink
// the masks lack.
bool Check(const QList<QGlyphRun>& runs, const KeptGlyphs::Place& place, QPainter::RenderHints hints,
           QImage::Format format) {
  // The text's whole pixel at (0, 0); the scratch holds every mask and every
  // glyph's whole pixel, so that no glyph is placed left of or above nought.
  const QRect all = place.reach.adjusted(-4, -4, 4, 4);
  QImage probe = Scratch(all.width(), all.height()).convertToFormat(format);
  FillProbe(probe);
  QImage mine = probe.copy();
  const int ox = -all.left(), oy = -all.top();
  {
    QPainter p(&probe);
    p.setRenderHints(hints, true);
    p.setRenderHints(~hints, false);
    p.setPen(QColor::fromRgba(kProbeColour));
    for (const QGlyphRun& run : runs)
      p.drawGlyphRun(QPointF(ox + place.fx / 64.0, oy + place.fy / 64.0), run);
  }
  for (const GlyphMask& m : place.layers) {
    BlendMask(m, ox, oy, mine.rect(), mine.bits(), mine.bytesPerLine(), kProbeColour);
  }
  for (int y = 0; y < probe.height(); ++y) {
    if (std::memcmp(mine.constScanLine(y), probe.constScanLine(y), static_cast<size_t>(probe.width()) * 4) !=
        0) {
      ++KeptGlyphTally().refuted;
      return false;
    }
  }
  ++KeptGlyphTally().checked;
  return true;
}

}  // namespace

KeptGlyphCounts& KeptGlyphTally() {
  static KeptGlyphCounts counts;
  return counts;
}

bool DrawKeptGlyphs(QImage& image, const QPainter* painter, QPointF at, const QList<QGlyphRun>& runs, QRgb colour,
                    std::shared_ptr<KeptGlyphs>& kept, const QRect* within) {
  if (!PlainPainter(image, painter, colour)) return false;
  // The painter cuts the start to 64ths towards nought.
  if (!(at.x() >= 0 && at.y() >= 0 && at.x() < 1e6 && at.y() < 1e6)) return false;
  const int sx = static_cast<int>(at.x() * 64), sy = static_cast<int>(at.y() * 64);
  const int fx = sx & 63, fy = sy & 63, ax = sx >> 6, ay = sy >> 6;
  const QPainter::RenderHints hints = painter ? painter->renderHints() : FirstHints(image.format());
  if (!kept || kept->hints != hints) kept = std::make_shared<KeptGlyphs>(), kept->hints = hints;
  KeptGlyphs::Place* place = nullptr;
  for (KeptGlyphs::Place& p : kept->places) {
    if (p.fx == fx && p.fy == fy) place = &p;
  }
  if (!place) {
    if (kept->places.size() >= kMostPlaces) kept->places.clear();
    place = &kept->places.emplace_back();
    place->fx = fx, place->fy = fy;
    if (!MakePlace(runs, hints, *place)) {
      for (KeptGlyphs::State& state : place->state) state = KeptGlyphs::kPainter;
      place->layers.clear();
    }
  }
  KeptGlyphs::State& state = place->state[FormatIndex(image.format())];
  if (state == KeptGlyphs::kUnchecked) {
    state = Check(runs, *place, hints, image.format()) ? KeptGlyphs::kGood : KeptGlyphs::kPainter;
  }
  if (state == KeptGlyphs::kPainter) return false;

  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  QRect clip = place->bounds.translated(ax, ay) & image.rect();
  if (within) clip &= *within;
  if (clip.isEmpty()) return true;
  for (const GlyphMask& m : place->layers) BlendMask(m, ax, ay, clip, bits, stride, colour);
  ++KeptGlyphTally().fromMasks;
  return true;
}

}  // namespace qv
