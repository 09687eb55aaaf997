#pragma once
// A front end for engine tests: it records what the engine asks of the
// windows, holds the option selections and timers, and lets a test act at
// the points where the user interface would run.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "link/frontend.h"

namespace qv::testing {

class RecordingFrontend : public Frontend {
 public:
  std::map<int, std::string> panels;
  std::map<int, bool> timers;
  bool averOn = false, smoothOn = false, holdOff = true;
  int beeps = 0, partialRedraws = 0, doEvents = 0;
  std::vector<std::string> events;  // notices, redraws, beeps, panel 3 and 6 texts, in order
  std::function<void()> onDoEvents;  // what the user does while the interface runs
  int stores = 0;

  void SetStatusPanel(int panel, const std::string& text) override {
    panels[panel] = text;
    if (panel == 3 || panel == 6) events.push_back("panel" + std::to_string(panel) + " " + text);
  }
  std::string StatusPanel(int panel) const override {
    auto it = panels.find(panel);
    return it == panels.end() ? std::string() : it->second;
  }
  void SetTimerEnabled(int timer, bool on) override { timers[timer] = on; }
  bool TimerEnabled(int timer) const override {
    auto it = timers.find(timer);
    return it != timers.end() && it->second;
  }
  bool AverOnSelected() const override { return averOn; }
  bool SmoothOnSelected() const override { return smoothOn; }
  bool HoldOffSelected() const override { return holdOff; }
  void ShowNotice(Notice n, bool show) override {
    static const char* names[] = {"Updating", "SweepStopping"};
    events.push_back(std::string(show ? "show " : "hide ") + names[static_cast<int>(n)]);
  }
  void StoreTracePoint(int, int, int, double, double) override { ++stores; }
  void PartialRedraw() override { ++partialRedraws; }
  void RedrawGraphs(bool keep) override { events.push_back(keep ? "redraw true" : "redraw false"); }
  void DoEvents() override {
    ++doEvents;
    if (onDoEvents) onDoEvents();
  }
  void Beep() override {
    ++beeps;
    events.push_back("beep");
  }
};

}  // namespace qv::testing
