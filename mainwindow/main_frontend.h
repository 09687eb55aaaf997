/*
 * Declares the Frontend implementation that carries the engine's requests to the program's
 * windows: status text, timers, notices, trace storage, redraws and marker drags.
 */
#pragma once
// The engine's view of the real windows.

#include "link/frontend.h"

namespace qv {

class Forms;

// Keeps no state of its own beyond the registry reference.
class MainFrontend final : public Frontend {
 public:
  explicit MainFrontend(Forms& forms) : forms_(forms) {}

  void SetStatusPanel(int panel, const std::string& text) override;
  std::string StatusPanel(int panel) const override;
  void RepaintStatusBar() override;
  void SetTimerEnabled(int timer, bool on) override;
  bool TimerEnabled(int timer) const override;
  bool AverOnSelected() const override;
  bool SmoothOnSelected() const override;
  bool HoldOffSelected() const override;
  void ShowNotice(Notice n, bool show) override;
  void PlanChanged() override;
  void SetCalProgress(int value) override;
  void StoreTracePoint(int point, int graph, int slot, double value, double im) override;
  void StoreTracePoints(int points, int graph, int slot, const double* values, const double* ims) override;
  void PartialRedraw() override;
  void RedrawGraphs(bool keepMarkers) override;
  void ResetMarkerTraces() override;
  void SelectGraphAtPoint(int x, int y) override;
  void DragMarker(int x, int y) override;
  void EndMarkerDrag() override;
  void OpenAdjustMarkers(double x, double y) override;
  void DoEvents() override;
  void Beep() override;

 private:
  // Not owned: the registry must outlive this object, and every call reaches its window through
  // it.
  Forms& forms_;
};

}  // namespace qv
