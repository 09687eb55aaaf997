#pragma once
// Drawing a text's shaped glyphs straight into a 32-bit image from kept
// coverage masks, with exactly the pixels the painter's own glyph drawing
// puts there: the painter spends several thousand instructions a text on
// setting up its drawing, where the graph's texts are a few hundred pixels.
//
// The painter blends the text colour over each pixel with the glyph's
// coverage c (0..255) as colour * c + pixel * (255 - c), each product
// rounded to bytes. The coverage of a glyph depends on its place within a
// pixel (in 64ths), so masks are kept per glyph and place, taken from the
// painter's own drawing of the glyph in white on black. Nothing is taken on
// trust: each text at each place within a pixel, the first time it is drawn
// there on an image of a format, is checked against the painter's drawing of
// it in a probe colour over a background of many colours and opacities;
// where they differ (a blend in another light, coloured coverage, a text
// drawn as outlines) that text stays with the painter there.

#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointF>
#include <memory>

namespace qv {

// The masks of one text, by place within a pixel; kept with the text's
// measure. Opaque to callers.
struct KeptGlyphs;

// Draws `runs` (their glyphs placed from `at`, in whole 64ths of a pixel
// from a start with both coordinates at or above nought, which the painter
// also cuts to 64ths) in the opaque `colour` on `image`, on which `painter`
// is active with a pen of `colour`; without a painter, as one just begun on
// `image` with that pen would. True when drawn from the masks, with the
// painter's pixels. False, nothing drawn, where the masks cannot stand in
// for the painter: another image format or painter state, or a text whose
// masks differ from the painter's drawing on an image of this format. `kept`
// is made on first use. With `within`, only the pixels inside it are drawn.
bool DrawKeptGlyphs(QImage& image, const QPainter* painter, QPointF at, const QList<QGlyphRun>& runs, QRgb colour,
                    std::shared_ptr<KeptGlyphs>& kept, const QRect* within = nullptr);

// How texts went, for tests: drawn from masks, texts at places within a
// pixel whose masks were checked and found to match the painter, and texts
// or glyphs whose masks did not (then drawn by the painter from there on).
struct KeptGlyphCounts {
  long fromMasks = 0, checked = 0, refuted = 0;
};
KeptGlyphCounts& KeptGlyphTally();

}  // namespace qv
