#pragma once
// The live layer of the graph picture: the data traces replayed from their
// pixel caches, the sweep tick, the marker symbols, the readouts of the
// active graph and the limit-failure marks. Callers clear the picture to its
// background (Cls) first; nothing here clears.

#include <cstdint>
#include <string>

namespace qv {

struct GraphSetupRec;
struct GraphMarkerRec;

class Canvas;
class Forms;

// Fills marker `marker` of graph `graph` from its trace buffer. slot -1 keeps
// the marker's slot; point -1 keeps its point (a point of 0 or beyond the
// sweep's NumPoints means the middle point), point 0 means the middle point.
void UpdateMarker(Forms& forms, int graph, int slot, int point, int state, int marker);

// The whole live layer.
void DrawAllMarkers(Forms& forms, Canvas& dc);
// One marker's stem, shape and number; refreshes the record from its trace
// unless the marker is a fixed reference (state 4).
void DrawMarkerSymbol(Forms& forms, Canvas& dc, int graph, int marker);
// Readout of one marker on readout line `line` of the marker panel.
void PolarMarkerReadout(Forms& forms, Canvas& dc, int graph, int marker, int line);
// Readout of the active marker against the reference on line 0.
void PolarDeltaReadout(Forms& forms, Canvas& dc, int graph, int reference, int active);
// The limit-failure mark (a gamma) on the data trace of `graph` at `point`.
void DrawGammaGlyph(Forms& forms, Canvas& dc, int graph, int point);

// The texts of a readout: the x value (MHz or ns, without the unit), the
// value (or resistance R on a Smith graph) and the reactance X.
struct ReadoutTexts {
  std::string x, first, second;
};
ReadoutTexts MarkerReadoutTexts(const GraphSetupRec& g, const GraphMarkerRec& r, float systemZ0);
// The active marker less the reference, from the values the records hold.
ReadoutTexts DeltaReadoutTexts(const GraphSetupRec& g, const GraphMarkerRec& reference,
                               const GraphMarkerRec& active, float systemZ0);

// The middle point of a sweep of `numPoints` points: where an unplaced marker goes.
std::int16_t MiddlePoint(int numPoints);

}  // namespace qv
