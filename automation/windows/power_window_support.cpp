/*
 * Shared helpers for the power-measurement windows: they lay out the entry rows, graph and status
 * bar, check the test frequency, read attenuations, prompt for a connection, show a timed overload
 * notice and print the window's picture. The checking helpers show their own message and return
 * false, so callers only need to return. SetUpOverloadNotice gives the timer its five-second
 * handler that clears the notice, and ShowOverloadNotice relies on that handler to take the notice
 * down.
 */
#include "automation/windows/power_window_support.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QVBoxLayout>
#include <algorithm>

#include "automation/engine.h"
#include "automation/power_tests.h"
#include "graph/print_fit.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/result_graph.h"

namespace qv::lib {

EntryRows::EntryRows(Frame* frame) : frame_(frame), grid_(new QGridLayout(frame)) {}

// Labels go in column 0 and boxes in column 1, with row_ advancing once per call; an empty tip
// leaves no tooltip, and tip is dereferenced, so it must not be null.
TextBox* EntryRows::Add(const char* label, const char* tip) {
  auto* box = new TextBox(frame_);
  if (*tip) box->setToolTip(tip);
  grid_->addWidget(new Label(label, frame_), row_, 0);
  grid_->addWidget(box, row_++, 1);
  return box;
}

void LayOutPowerWindow(QWidget& window, Frame* entries, Frame* measure, ResultGraph*& graph, PanelStatusBar*& bar) {
  graph = new ResultGraph(&window);
  bar = new PanelStatusBar(&window, 1);
  auto* left = new QVBoxLayout;
  left->addWidget(entries);
  left->addWidget(measure);
  left->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addLayout(left);
  body->addWidget(graph, 1);
  auto* top = new QVBoxLayout(&window);
  top->addLayout(body, 1);
  top->addWidget(bar);
}

// A frequency above kMaxTestMHz is refused before the test sees it; an accepted one is written
// back as the test's own frequency, which may differ from the typed value.
bool SetTestPointFromEntry(TextBox& box, PowerTest& test, const std::string& maxTitle, const std::string& rangeTitle) {
  const double mhz = Val(box.Text());
  if (mhz > kMaxTestMHz) {
    MsgBox(kMaxFreqText, MsgButtons::OK, MsgStyle::Exclamation, maxTitle);
    return false;
  }
  if (!test.SetTestPoint(mhz)) {
    MsgBox(kOutsideCalRange, MsgButtons::OK, MsgStyle::Exclamation, rangeTitle);
    return false;
  }
  box.SetText(Format(test.TestFrequencyMHz(), "###0.0000"));
  return true;
}

float ReadAttenuation(TextBox& box) {
  // The rounded value is written back, so the box shows the attenuation actually used.
  const float atten = RoundedAttenuation(Val(box.Text()));
  box.SetText(FormatSingle(atten, "#0.00"));
  return atten;
}

bool ConnectAndProbe(Context& c, const char* prompt, const std::string& promptTitle, const std::string& errorTitle) {
  MsgBox(prompt, MsgButtons::OK, MsgStyle::Information, promptTitle);
  // Only a reply of "E" counts as no response; every other reply goes on.
  if (CheckReady(c) != "E") return true;
  MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, errorTitle);
  return false;
}

std::function<void()> OverloadNoticeOnWindowThread(QWidget& window, PanelStatusBar& bar, Timer& timer) {
  QPointer<QWidget> self(&window);
  PanelStatusBar* b = &bar;
  Timer* t = &timer;
  return [self, b, t] {
    QMetaObject::invokeMethod(self, [self, b, t] {
      if (self) ShowOverloadNotice(*b, *t);
    });
  };
}

void SetUpOverloadNotice(PanelStatusBar& bar, Timer& timer) {
  timer.SetInterval(5000);
  timer.SetEnabled(false);
  timer.OnTimer = [&bar, &timer] {
    bar.SetPanel(1, "");
    bar.repaint();
    timer.SetEnabled(false);
  };
}

void ShowOverloadNotice(PanelStatusBar& bar, Timer& timer) {
  bar.SetPanel(1, "Port 2 Overload!");
  bar.repaint();
  // Beeps only when the timer is idle, so further overloads while the notice is up do not beep
  // again.
  if (!timer.Enabled()) QApplication::beep();
  timer.SetEnabled(true);
}

void PrintWindow(QWidget& window) {
  BusyCursor busy;
  QPrinter printer(QPrinter::HighResolution);
  // Returns without printing when the printer dialog is declined.
  if (!Messages().ChoosePrinter(printer)) return;
  // Repaints first, so the grabbed picture shows the current values.
  window.repaint();
  const QImage picture = window.grab().toImage();
  QPainter painter;
  if (!painter.begin(&printer)) {
    MsgBox("Printer error", MsgButtons::OK, MsgStyle::None, "");
    return;
  }
  PrintPictureFitted(painter, picture);
  painter.end();
}

}  // namespace qv::lib
