#pragma once
// The mouse on the graph picture: a left press picks a marker up (and makes
// its graph's channel active), moves slide it along its trace, the release
// drops it; small services of the graph markers used by other windows.

#include <cstdint>

namespace qv {

class Forms;
struct Graph;

void SelectGraphAtPoint(Forms& forms, std::int16_t x, std::int16_t y);
void DragMarker(Forms& forms, std::int16_t x, std::int16_t y);
void EndMarkerDrag(Forms& forms);
// The point under mouse x for marker `marker` of graph `graph`: absolute on a
// rectangular graph, relative to the last step on a Smith chart.
void MarkerPointFromMouse(Graph& gr, std::int16_t x, int graph, int marker, std::int32_t& point);
// Point of a graph marker (0 when never placed).
std::int16_t GetMarkerPoint(const Graph& gr, int graph, int marker);

}  // namespace qv
