/*
 * Runs a peak or minimum search on the trace of the highest-numbered active channel and moves
 * markers to the result. Search sets the window's controls and marker flags, refreshes each
 * marker's point from the graph and scans for the first extreme. It moves marker 1 in band mode,
 * otherwise the active marker. On a magnitude trace in band mode it then walks outward on each
 * side to place markers 2 and 3 at the band edges, then shows a position and redraws.
 */
#include "graph/marker_search.h"

#include <cmath>

#include "forms/forms.h"
#include "graph/graph_records.h"
#include "graph/markers_window.h"
#include "graph/mouse.h"
#include "link/frontend.h"
#include "link/state.h"

namespace qv {

namespace {

// The walk ends after the first point beyond 1.5 offsets: below -4.5 for a peak with offset -3.
constexpr double kWalkLimit = 1.5;
constexpr double kStartDistance = 1e9;

void Search(Forms& forms, bool peak) {
  MarkersSet& w = forms.markersSet();
  Display& d = forms.state.display;
  const int numPoints = forms.state.settings.NumPoints;
  // Ticking box6 gives an offset of 6 rather than 3.
  CheckBox* box3 = peak ? w.Check9 : w.Check11;
  CheckBox* box6 = peak ? w.Check10 : w.Check12;
  // Read anew at each use: step 8 may untick them.
  auto band = [&] { return box3->Value() == 1 || box6->Value() == 1; };

  w.Option1->SetValue(true);
  d.MarkersOn = kTrue;
  // A minimum search always ticks Check1 and shows marker 1; a peak search does so only in band
  // mode.
  if (!peak || band()) {
    w.Check1->SetValue(1);
    d.Markers[1].Shown = kTrue;
  }

  int a = 0;
  for (int k = 1; k <= 4; ++k)
    if (IsSet(d.Markers[k].IsActive)) a = k;
  int ch = 0;
  for (int c = 1; c <= 4; ++c)
    if (IsSet(d.Channels[c].IsActive)) ch = c;
  // Stops before any marker point changes; bounding numPoints keeps trace reads within
  // 1..numPoints.
  if (ch == 0 || numPoints < 1 || numPoints > kMaxPoints) return;
  const DisplayChannel& chan = d.Channels[ch];
  const std::string fmt = chan.Format;
  const bool magnitude = fmt == "LinMag" || fmt == "LogMag";

  if (magnitude && band()) {
    w.Check5->SetValue(0);
    w.Check2->SetValue(1);
    w.Check6->SetValue(1);
    w.Check3->SetValue(1);
    w.Check7->SetValue(0);
    w.Check8->SetValue(0);
    w.Option5->SetValue(true);
    for (int k = 1; k <= 4; ++k) {
      d.Markers[k].IsActive = kFalse;
      d.Markers[k].IsRef = kFalse;
    }
    for (int k = 1; k <= 3; ++k) d.Markers[k].Shown = kTrue;
    d.Markers[3].IsActive = kTrue;
    d.Markers[2].IsRef = kTrue;
  }

  for (int k = 1; k <= 4; ++k) d.Markers[k].Point = GetMarkerPoint(forms.graph(), ch - 1, k - 1);

  auto value = [&](int i) {
    if (fmt == "Smith") return std::sqrt(chan.TraceVal[i] * chan.TraceVal[i] + chan.TraceIm[i] * chan.TraceIm[i]);
    return chan.TraceVal[i];
  };
  // Strict comparison keeps the first of equal extremes: peaks at points 30 and 70 give 30.
  double best = value(1);
  int pk = 1;
  for (int i = 2; i <= numPoints; ++i) {
    const double v = value(i);
    if (peak ? v > best : v < best) {
      best = v;
      pk = i;
    }
  }

  if (band()) {
    d.Markers[1].Point = static_cast<std::int16_t>(pk);
  } else {
    if (a == 0) return;  // no active marker to move
    d.Markers[a].Point = static_cast<std::int16_t>(pk);
  }

  int found = 0;
  if (band()) {
    if (!magnitude) {
      box3->SetValue(0);
      box6->SetValue(0);
    } else {
      // Negative for a peak, so the edges lie below it; positive for a minimum.
      const double offset = (box6->Value() == 1 ? 6.0 : 3.0) * (peak ? -1.0 : 1.0);
      const bool logMag = fmt == "LogMag";
      if (!logMag && best == 0) return;  // no ratio to a zero extreme
      // Offset -3 gives 0.708 and -6 gives 0.501, the ratios that linear edges are matched to.
      const double ratio = std::pow(10.0, offset / 20.0);
      const double stopLog = best + kWalkLimit * offset;
      const double stopRatio = std::pow(10.0, kWalkLimit * offset / 20.0);
      auto walk = [&](int from, int to, int step) {
        double dmin = kStartDistance;
        for (int i = from; i != to + step; i += step) {
          const double v = value(i);
          const double dist = logMag ? std::fabs(v - best - offset) : std::fabs(v / best - ratio);
          // At a peak only points strictly below the extreme qualify; equal distances keep the
          // point found first.
          const bool candidate = dist < dmin && (!peak || v < best);
          if (candidate) {
            found = i;
            dmin = dist;
          }
          const double measure = logMag ? v : v / best;
          const double limit = logMag ? stopLog : stopRatio;
          // Checked after the point is weighed. Peak 0 at 50, falling 1 per point, offset -3: from
          // 49 the distances are 2, 1, 0 at 47, then 1, and -5 at 45 ends the walk.
          if (peak ? measure < limit : measure > limit) break;
        }
      };
      // found carries over: a peak at point 1 leaves marker 2 at 0, and a peak at the last point
      // gives marker 3 the lower walk's point.
      if (pk - 1 >= 1) walk(pk - 1, 1, -1);
      d.Markers[2].Point = static_cast<std::int16_t>(found);
      if (pk + 1 <= numPoints) walk(pk + 1, numPoints, 1);
      d.Markers[3].Point = static_cast<std::int16_t>(found);
    }
  }

  // The lowest-numbered active marker's point wins; in band mode that is marker 3.
  int p = found;
  for (int k = 4; k >= 1; --k)
    if (IsSet(d.Markers[k].IsActive)) p = d.Markers[k].Point;
  w.ShowPosition(p, fmt == "TD");

  forms.frontend().RedrawGraphs(false);
}

}  // namespace

void PeakSearch(Forms& forms) { Search(forms, true); }
void MinSearch(Forms& forms) { Search(forms, false); }

}  // namespace qv
