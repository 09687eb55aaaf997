#pragma once
// The empty frame of one graph: its box, the rectangular graticule or the
// Smith chart, and the "MARKERS" panel when marker readouts are on.

#include <cstdint>

#include "graph/graph_boxes.h"
#include "graph/graph_records.h"
#include "link/state.h"
#include "platform/canvas.h"

namespace qv {

class Forms;

// The graph picture's drawing area.
DrawingArea GraphPictureArea(Forms& forms);

// The two kinds of frame in a given box, drawn with the graph module's pens;
// both leave a black foreground and a solid line style.
void DrawRectangularFrame(Graph& g, Canvas& dc, const BoxRec& box);
void DrawSmithChart(Graph& g, Canvas& dc, const BoxRec& box);

// Fixes graph `graph`'s box for `layoutPos` (recorded in its GraphSetup record
// together with the position, and left in PlotBox), draws the frame with the
// frame and grid pens, and the marker panel first when `markerPanel` is -1.
// Sets MarkerPanelShown. The graph's record must have its polar flag set.
void DrawGraphFrame(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t layoutPos, Flag markerPanel);

}  // namespace qv
