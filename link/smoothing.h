#pragma once
// Running moving-average smoothing of a displayed trace. Points arrive one at
// a time during a sweep, so each new point completes the window of the point
// half an aperture behind it; that point is smoothed, kept in the channel's
// SmoothVal/SmoothIm and handed to the graph.

#include "link/frontend.h"
#include "link/state.h"

namespace qv {

// Aperture in points for a smoothing percentage: at least 1, and odd above 3
// so that the window has a middle point.
int SmoothAperture(int smoothPercent, int numPoints);

// Weight of the point `distance` away from the middle of a window of
// half-width `half` (2 or more): 0.2 at the window's edge, rising by
// 0.8 / (half - 1) per point inwards, at most 1. Never negative, so a lone
// spike is never amplified.
double SmoothTaperWeight(int half, int distance);

// Smooths for channel 1..4 after its TraceVal/TraceIm were written up to
// `point`; stores each completed point into trace slot `slot` of graph
// channel - 1.
void SmoothTracePoint(State& st, Frontend& fe, int channel, int point, int slot);

}  // namespace qv
