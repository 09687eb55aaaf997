/*
 * Computes the pixel box of one graph in the channel layout, from fractions of the drawing area,
 * and sets the font size of that graph's texts. ComputeGraphBox starts from the whole-area box.
 * For a known position, it replaces each edge using the gaps and sizes of that position's group.
 * Every edge is rounded half to even through Px.
 */
#include "graph/graph_boxes.h"

#include "platform/legacy_format.h"

namespace qv {

namespace {

std::int32_t Px(double v) { return static_cast<std::int32_t>(RoundHalfEven(v)); }

// Margins and sizes of a group of layout positions, as fractions of the
// drawing area's width (xgap, w) or height (ygap, vgap, h).
struct Amounts {
  double xgap, w, ygap, vgap, h;
};

}  // namespace

BoxRec WholeAreaBox(const DrawingArea& area) {
  BoxRec b;
  b.Left = Px(area.Left);
  b.Top = Px(area.Top);
  b.Right = Px(area.Left + area.Width);
  b.Bottom = Px(area.Top + area.Height);
  return b;
}

void ComputeGraphBox(BoxRec& box, std::int16_t layoutPos, Flag markerPanel, const DrawingArea& area,
                     float screenScaleY, PenState& pen) {
  box = WholeAreaBox(area);
  const std::int32_t W = box.Right - box.Left;
  const std::int32_t H = box.Bottom - box.Top;

  // Int drops the fraction: scale 1.3333 gives 7.9998, which becomes 7. Four-graph positions cap
  // the font at 12.
  pen.FontSize = Int(static_cast<float>(6 * screenScaleY));
  if (pen.FontSize > 12) pen.FontSize = 12;

  const bool panel = markerPanel == kTrue;
  Amounts a{};
  switch (layoutPos) {
    case kLayoutTopLeft:
    case kLayoutTopRight:
    case kLayoutBottomLeft:
    case kLayoutBottomRight:
      a = panel ? Amounts{0.0241, 0.3667, 0.08276, 0.0241, 0.3724}
                : Amounts{0.0278, 0.4444, 0.08276, 0.04483, 0.3724};
      break;
    case kLayoutUpperHalf:
    case kLayoutLowerHalf:
      a = Amounts{0.037, panel ? 0.7556 : 0.9259, 0.08276, 0.04483, 0.3724};
      break;
    case kLayoutSingle:
      a = Amounts{0.037, panel ? 0.7556 : 0.9259, 0.08276, 0, 0.8724};
      break;
    default:
      // An unknown position keeps the whole-area box and the four-graph font.
      return;  // the whole area, four-graph font
  }
  const double xgap = a.xgap * W, w = a.w * W, ygap = a.ygap * H, vgap = a.vgap * H;
  const float h = static_cast<float>(a.h * H);

  if (layoutPos == kLayoutSingle || layoutPos == kLayoutUpperHalf || layoutPos == kLayoutLowerHalf) {
    pen.FontSize = Int(static_cast<float>(10 * screenScaleY));
    if (pen.FontSize > 14) pen.FontSize = 14;
  }

  const bool rightColumn = layoutPos == kLayoutTopRight || layoutPos == kLayoutBottomRight;
  const bool lowerRow =
      layoutPos == kLayoutBottomLeft || layoutPos == kLayoutLowerHalf || layoutPos == kLayoutBottomRight;
  // Left and Top come from the whole-area edges; Right and Bottom then build on the rounded new
  // ones. Position 1 on 800 x 600 without the panel: left 22.24 rounds to 22, and right 22 +
  // 355.52 rounds to 378.
  box.Left = rightColumn ? Px(box.Left + 3 * xgap + w) : Px(box.Left + xgap);
  // The lower row sits below two top gaps, the vertical gap and one graph height. Without the
  // panel: 99.312 + 26.898 + 223.44 = 349.65, which rounds to 350.
  box.Top = lowerRow ? Px(box.Top + 2 * ygap + vgap + h) : Px(box.Top + ygap);
  box.Right = Px(box.Left + w);
  box.Bottom = Px(static_cast<double>(h) + box.Top);
}

}  // namespace qv
