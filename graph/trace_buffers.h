#pragma once
// Set-up records and trace buffers of the graphs: how a value maps to a pixel
// of its graph, the store of converted points with their cached pixels, and
// the polylines drawn from those caches. The picture keeps two layers: a
// committed background (frames, annotations, memory and limit traces) and a
// live layer (data traces, markers) that Cls removes.

#include <cstdint>
#include <string>

#include "graph/graph_records.h"
#include "link/state.h"

namespace qv {

class Canvas;
class Forms;

// Fills graph `graph`'s set-up record, all but the box and layout position.
// A time axis keeps its start and step in ns (TStart/TStep), a frequency
// axis in Hz (XStart/XStep); the other pair keeps its values.
void SetupGraph(Graph& gr, int graph, Flag isActive, Flag displayed, double xStart, double xStep, double refValue,
                double scaleDiv, int refPos, int points, const std::string& units, Flag polar, Flag timeAxis);

// Pixel of point `point` (1-based) holding `value` on a rectangular graph: 8
// vertical divisions of ScaleDiv, RefValue RefPos divisions below Top; y
// limited to the box. A ScaleDiv too small to divide by is raised in the
// record.
void ValueToPixelRect(Graph& gr, int graph, int point, double value, std::int32_t& x, std::int32_t& y);
// Pixel of the reflection coefficient re + j im on a Smith graph, limited to
// the box; the unit circle has the radius of half the box height.
void ValueToPixelPolar(const Graph& gr, int graph, double re, double im, std::int32_t& x, std::int32_t& y);

// Keeps one converted point with its pixel in buffer (graph, slot). Draws
// nothing and leaves the buffer's point count and visibility alone.
void StoreTracePoint(Graph& gr, int point, int graph, int slot, double value, double im);
// StoreTracePoint for points 1..points in turn, value i from values[i] and
// im i from ims[i] (nought without `ims`).
void StoreTracePoints(Graph& gr, int points, int graph, int slot, const double* values, const double* ims);

// Maps points 1..points of buffer (graph, slot) again (resetting them first to
// the reference line, or the chart centre, when hasData is false), makes the
// buffer visible and draws it with its pen.
void PlotTrace(Graph& gr, Canvas& dc, int graph, int slot, int points, Flag hasData);
// The same without drawing it.
void PlaceTrace(Graph& gr, int graph, int slot, int points, Flag hasData);
// Leaves the buffer out of later replays; erases nothing.
void HideTrace(Graph& gr, int graph, int slot);
// Replays the visible memory and limit buffers of the displayed graphs from
// their caches; leaves the data pen of graph 0 set.
void RedrawTraces(Graph& gr, Canvas& dc);
// keep true: commits the picture's image as its background. Otherwise first
// fills the whole picture with the background colour. Opens its own drawing
// pass, so the caller must hold none.
void ClearGraphArea(Forms& forms, Flag keep);
// The fill alone, not committed.
void FillGraphArea(Forms& forms);
// Pens of every buffer, of the grid and of the frames from the current colours.
void InitTraceStyles(Graph& gr, const Settings& settings);

// The pen of a buffer onto the picture: colour, style and width.
void SetPenFromTrace(Canvas& dc, const TraceRec& t);
// Polyline through the cached pixels 1..points.
void DrawCachedPolyline(Canvas& dc, const TraceRec& t, int points);

}  // namespace qv
