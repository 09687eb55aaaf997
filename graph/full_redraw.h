#pragma once
// The full redraw of the graph picture from the shared settings and the
// stored measurement: frames and annotations of the channel layout, memory
// and hold traces, limit lines, data traces re-converted from the measured
// arrays, and the marker layer.

#include "link/state.h"

namespace qv {

class Forms;

// keepMarkers true keeps every marker on its trace and point; false puts the
// shown markers back on the data trace at their stored points.
void RedrawGraphs(Forms& forms, Flag keepMarkers);

}  // namespace qv
