/*
 * Implements the engine's frontend by looking up each window through the registry at call time and
 * forwarding to its controls or to the graph module's functions. Because the lookups go through
 * the lazy accessors, a call can create a window that was never shown; PlanChanged checks first.
 * Timers are chosen by number, and coordinates are narrowed before they reach the graph code.
 */
#include "mainwindow/main_frontend.h"

#include <QApplication>

#include "calibration/calibration_window.h"
#include "forms/notices.h"
#include "graph/full_redraw.h"
#include "graph/marker_adjust.h"
#include "graph/marker_layer.h"
#include "graph/mouse.h"
#include "graph/trace_buffers.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "traces/enhance_para.h"
#include "traces/memory_para.h"

namespace qv {

namespace {
// Maps timer numbers 1, 2 and 3 to the main window's timers. Any other number throws
// std::out_of_range, so SetTimerEnabled(4, ...) throws instead of touching a timer.
Timer& TimerOf(MainWindow& f, int t) {
  switch (t) {
    case 1: return f.Timer1;
    case 2: return f.Timer2;
    case 3: return f.Timer3;
  }
  throw std::out_of_range("timer " + std::to_string(t));
}
}  // namespace

void MainFrontend::SetStatusPanel(int panel, const std::string& text) {
  forms_.form1().StatusBar1->SetPanel(panel, text);
}
std::string MainFrontend::StatusPanel(int panel) const { return forms_.form1().StatusBar1->Panel(panel); }
void MainFrontend::RepaintStatusBar() { forms_.form1().StatusBar1->repaint(); }
void MainFrontend::SetTimerEnabled(int timer, bool on) { TimerOf(forms_.form1(), timer).SetEnabled(on); }
bool MainFrontend::TimerEnabled(int timer) const { return TimerOf(forms_.form1(), timer).Enabled(); }
bool MainFrontend::AverOnSelected() const { return forms_.form1().AverOn->Value(); }
bool MainFrontend::SmoothOnSelected() const { return forms_.form1().SmoothOn->Value(); }
// Reading the hold-off setting creates the memory window if it does not exist yet.
bool MainFrontend::HoldOffSelected() const { return forms_.memoryPara().Holdoff->Value(); }

// Hiding a notice still goes through its accessor, so a notice never shown is created before it is
// hidden.
void MainFrontend::ShowNotice(Notice n, bool show) {
  Window* w = nullptr;
  switch (n) {
    case Notice::Updating: w = &forms_.updating(); break;
    case Notice::SweepStopping: w = &forms_.sweepStopping(); break;
  }
  if (show) {
    w->ShowModeless();
    w->repaint();
  } else {
    w->hide();
  }
}

// Creates the calibration window if needed, so progress can be set before the window is shown.
void MainFrontend::SetCalProgress(int value) { forms_.calibration().ProgressBar1->SetValue(value); }

void MainFrontend::StoreTracePoint(int point, int graph, int slot, double value, double im) {
  qv::StoreTracePoint(forms_.graph(), point, graph, slot, value, im);
}

void MainFrontend::StoreTracePoints(int points, int graph, int slot, const double* values, const double* ims) {
  qv::StoreTracePoints(forms_.graph(), points, graph, slot, values, ims);
}

void MainFrontend::PartialRedraw() {
  // The live layer again on the background: during a sweep only the new
  // segments, the tick and the markers that moved are drawn.
  PictureBox& pic = *forms_.form1().PicGraph;
  pic.DrawLive([this](Canvas& dc) { DrawAllMarkers(forms_, dc); });
  pic.Refresh();
}

void MainFrontend::RedrawGraphs(bool keepMarkers) { qv::RedrawGraphs(forms_, ToFlag(keepMarkers)); }

void MainFrontend::ResetMarkerTraces() { qv::ResetMarkerTraces(forms_); }

// Networks are loaded only through the enhancement window: none exist before it.
void MainFrontend::PlanChanged() {
  // Using EnhanceParaLoaded instead of enhancePara() keeps a plan change from creating the window.
  if (forms_.EnhanceParaLoaded()) forms_.enhancePara().ReinterpolateNetworks();
}

void MainFrontend::SelectGraphAtPoint(int x, int y) {
  // Coordinates are converted to std::int16_t for the graph functions.
  qv::SelectGraphAtPoint(forms_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}
void MainFrontend::DragMarker(int x, int y) {
  qv::DragMarker(forms_, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
}
void MainFrontend::EndMarkerDrag() { qv::EndMarkerDrag(forms_); }
void MainFrontend::OpenAdjustMarkers(double x, double y) {
  float fx = static_cast<float>(x), fy = static_cast<float>(y);
  qv::OpenAdjustMarkers(forms_, fx, fy);
}

// Runs pending Qt events, so a long engine loop lets the windows repaint and take input.
void MainFrontend::DoEvents() { QApplication::processEvents(); }
void MainFrontend::Beep() { MainForm(forms_).Beep(); }

}  // namespace qv
