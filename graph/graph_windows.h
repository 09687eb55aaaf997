#pragma once
// The windows of the graph (colours, user label, markers, marker adjustment)
// and the small marker services the state file and the settings windows call.

#include "graph/colour_windows.h"
#include "graph/marker_adjust.h"
#include "graph/markers_window.h"

namespace qv {

class Forms;

// Copies the points of markers 1..4 of graph 1 into the marker table, so that
// a saved state holds what the user sees.
void SaveMarkerPositions(Forms& forms);
// "Ch 1, measuring S11" for the active channel, in the enhancement and
// markers windows (creating them when needed).
void SetMeasuringCaption(Forms& forms);

}  // namespace qv
