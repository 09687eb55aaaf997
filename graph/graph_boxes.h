#pragma once
// Where each graph of the channel layout sits in the graph picture, and the
// font size its texts use.

#include <cstdint>

#include "graph/graph_records.h"
#include "link/state.h"
#include "platform/canvas.h"

namespace qv {

// The picture's drawing area in pixels (the picture's own left and top are 0).
struct DrawingArea {
  double Left = 0, Top = 0, Width = 0, Height = 0;
};

// The whole drawing area as a box: left, top, left + width, top + height,
// each rounded halves to even.
BoxRec WholeAreaBox(const DrawingArea& area);

// Layout positions of the graph boxes.
enum LayoutPosition : std::int16_t {
  kLayoutSingle = 0,
  kLayoutTopLeft = 1,
  kLayoutUpperHalf = 2,
  kLayoutTopRight = 3,
  kLayoutBottomLeft = 4,
  kLayoutLowerHalf = 5,
  kLayoutBottomRight = 6,
};

// Replaces `box` by the box of the graph at `layoutPos`, narrower when the
// marker panel is shown (only -1 counts as shown), and sets `pen`'s font size
// for that graph's texts. An unknown position gives the whole area.
void ComputeGraphBox(BoxRec& box, std::int16_t layoutPos, Flag markerPanel, const DrawingArea& area,
                     float screenScaleY, PenState& pen);

}  // namespace qv
