#pragma once
// Per graph of the layout, during a full redraw: the frame and every text
// around it, the marker states of the graph, and the max/min hold decision
// for the memory trace.

#include <cstdint>
#include <string>

#include "link/state.h"
#include "platform/canvas.h"

namespace qv {

class Forms;

// Sets up graph channel - 1 from display channel `channel` (1..4), draws its
// frame at `layoutPos`, its labels, and the marker panel titles when this is
// the active channel; switches off the graph markers that are not shown.
void DrawGraphAnnotations(Forms& forms, Canvas& dc, std::int16_t channel, std::int16_t layoutPos);

// Gives each shown marker of the channel's graph its state (1 shown,
// 2 active, 3 delta reference); with keepMarkers false it also puts it back on
// the data trace at its stored point. Nothing when markers are off.
void DrawMarkers(Forms& forms, std::int16_t channel, Flag keepMarkers);

// Whether measured point `i` of `param` replaces the held memory value
// (heldRe, heldIm) under a max hold (`maxHold`) or a min hold, compared in
// the measure of `format`. False for formats and parameters without one.
Flag HoldComparePoint(const State& state, bool maxHold, std::int16_t i, const std::string& param,
                      const std::string& format, double heldRe, double heldIm);

}  // namespace qv
