#pragma once
// What the measurement engine needs of the windows: the main window's status
// bar, timers, option buttons and notices, the calibration window's progress
// bar, the graph's trace store and redraws, and a way to let the user
// interface run. The engine sees only this interface, so it runs the same
// with the real windows, with a recording test double, or with none.

#include <string>

namespace qv {

enum class Notice { Updating, SweepStopping };

class Frontend {
 public:
  virtual ~Frontend() = default;

  // Status bar panels 1..7.
  virtual void SetStatusPanel(int panel, const std::string& text) { (void)panel, (void)text; }
  virtual std::string StatusPanel(int panel) const { (void)panel; return {}; }
  virtual void RepaintStatusBar() {}

  // Timer1 (periodic offset job), Timer2 (status restore), Timer3 (limit alarm).
  virtual void SetTimerEnabled(int timer, bool on) { (void)timer, (void)on; }
  virtual bool TimerEnabled(int timer) const { (void)timer; return false; }

  // Selections of the main window's option groups, which are settings too.
  virtual bool AverOnSelected() const { return false; }
  virtual bool SmoothOnSelected() const { return false; }
  // The memory window's "hold off" option (no max/min hold active).
  virtual bool HoldOffSelected() const { return true; }

  virtual void ShowNotice(Notice n, bool show) { (void)n, (void)show; }

  // The frequency plan in force has changed: what the windows hold per plan
  // point (the embedding networks) follows it.
  virtual void PlanChanged() {}

  // Progress bar of the calibration window, 0..100.
  virtual void SetCalProgress(int value) { (void)value; }

  // Graph services.
  virtual void StoreTracePoint(int point, int graph, int slot, double value, double im) {
    (void)point, (void)graph, (void)slot, (void)value, (void)im;
  }
  // Points 1..points at once, value i from values[i] and im i from ims[i]
  // (nought without `ims`): the same as storing each in turn.
  virtual void StoreTracePoints(int points, int graph, int slot, const double* values, const double* ims) {
    for (int i = 1; i <= points; ++i) StoreTracePoint(i, graph, slot, values[i], ims ? ims[i] : 0);
  }
  // Partial redraw during a sweep: clear to the frames, draw markers and traces, show.
  virtual void PartialRedraw() {}
  virtual void RedrawGraphs(bool keepMarkers) { (void)keepMarkers; }
  // Every graph marker back on the data trace.
  virtual void ResetMarkerTraces() {}
  // Mouse on the graph: select the graph (and a marker to drag), drag,
  // release, and the marker adjustment window on the right button.
  virtual void SelectGraphAtPoint(int x, int y) { (void)x, (void)y; }
  virtual void DragMarker(int x, int y) { (void)x, (void)y; }
  virtual void EndMarkerDrag() {}
  virtual void OpenAdjustMarkers(double x, double y) { (void)x, (void)y; }

  // Let pending user-interface events run (handlers may change any setting).
  virtual void DoEvents() {}
  virtual void Beep() {}
};

}  // namespace qv
