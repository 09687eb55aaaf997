#pragma once
// The graph module's records: one set-up record per graph (how a value maps
// to a pixel), four trace buffers per graph with cached pixel positions, the
// graph markers, the pens of frames and grids, and the work box the drawing
// routines share. Graph g (0..3) shows display channel g + 1.

#include <cstdint>
#include <string>

#include "link/checked_array.h"
#include "link/state.h"

namespace qv {

struct GraphSetupRec {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // plotting box, pixels
  std::int16_t LayoutPos = 0;
  Flag IsActive = kFalse;
  Flag Displayed = kFalse;
  Flag Polar = kFalse;
  Flag TimeAxis = kFalse;
  float ScaleDiv = 0;
  double RefValue = 0;
  std::int16_t RefPos = 0;
  double XStart = 0, XStep = 0;  // Hz
  float TStart = 0, TStep = 0;   // ns
  std::int16_t NumPoints = 0;
  std::string Units;
};

// Trace slots of a graph.
enum TraceSlot : int { kDataSlot = 0, kMemorySlot = 1, kUpperLimitSlot = 2, kLowerLimitSlot = 3 };

struct TraceRec {
  std::int16_t NumPoints = 0;
  std::int16_t DrawWidth = 0;
  std::int16_t DrawStyle = 0;
  std::int32_t Color = 0;
  Flag Visible = kFalse;
  CheckedArray<double, 0, kMaxPoints> V1, V2;
  CheckedArray<std::int32_t, 0, kMaxPoints> PX, PY;
};

struct GraphMarkerRec {
  std::int16_t Number = 0;
  std::int16_t State = 0;  // 0 off, 1 shown, 2 active, 3 delta reference, 4 fixed reference
  std::int16_t Slot = 0;
  std::int16_t Point = 0;
  double Re = 0, Im = 0;
  std::int32_t PixelX = 0, PixelY = 0, LabelY = 0;
};

struct PenRec {
  std::int32_t Color = 0;
  std::int32_t DrawStyle = 0;
  std::int32_t DrawWidth = 0;
};

struct BoxRec {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// Everything the graph module keeps for the life of the program.
struct Graph {
  CheckedArray<GraphSetupRec, 0, 3> GraphSetup;
  CheckedArray2<TraceRec, 0, 3, 0, 3> TraceBuf;
  CheckedArray2<GraphMarkerRec, 0, 3, 0, 3> GraphMarkers;
  PenRec GridPen, FramePen;
  float PlotPointCount = 0;
  BoxRec PlotBox;
  Flag MarkerPanelShown = kFalse;
  // Set by the first full redraw that draws a layout: later redraws plot the
  // data traces from their stored values instead of the reference line.
  Flag DataTracesPlotted = kFalse;

  // Mouse on the graph: the marker being dragged (1..4, 0 none), the graph a
  // press hit (1..4, 0 none), the last horizontal mouse position, the marker
  // a right press hit and the graph the adjust window works on.
  std::int16_t MarkerDragActive = 0;
  std::int16_t DragGraph = 0;
  std::int32_t LastMouseCoord = 0;
  std::int16_t AdjustHitMarker = 0;
  std::int16_t AdjustGraph = 0;
};

}  // namespace qv
