#pragma once
// What the library's P1dB and AM-to-PM windows share: the busy pointer, the
// layout of entries, measure frame, graph and status bar, the test-point and
// attenuation entries, the connect prompt with its ready probe, the overload
// notice in the status bar with its 5 s single-shot clear and the beep,
// printing the window, and saving a results file.

#include <QApplication>
#include <functional>
#include <string>

#include "platform/controls.h"

class QGridLayout;

namespace qv {
class ResultGraph;
}

namespace qv::lib {

// The hourglass while the instrument works; the previous pointer comes back
// when it goes out of scope, whatever path is taken.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

struct Context;
class PowerTest;

// The entries frame: a label and its box a row, one row under another.
class EntryRows {
 public:
  explicit EntryRows(Frame* frame);
  TextBox* Add(const char* label, const char* tip = "");

 private:
  Frame* frame_;
  QGridLayout* grid_;
  int row_ = 0;
};

// The entries frame over the measure frame at the left, the result graph
// filling the rest, the status bar along the bottom; makes `graph` and `bar`.
void LayOutPowerWindow(QWidget& window, Frame* entries, Frame* measure, ResultGraph*& graph, PanelStatusBar*& bar);

// Sets the test point from the frequency in `box` (MHz) and shows the
// point's frequency there; false after the message: above the instrument
// under `maxTitle`, outside the calibration's plan under `rangeTitle`.
bool SetTestPointFromEntry(TextBox& box, PowerTest& test, const std::string& maxTitle, const std::string& rangeTitle);

// An attenuation entry, rounded as the tests take it and shown so.
float ReadAttenuation(TextBox& box);

// The connect prompt, then the ready probe; false after "No Response".
bool ConnectAndProbe(Context& c, const char* prompt, const std::string& promptTitle, const std::string& errorTitle);

// The test's overload notice, which a remote member may raise on another
// thread: shown on `window`'s thread, and dropped once the window is gone.
std::function<void()> OverloadNoticeOnWindowThread(QWidget& window, PanelStatusBar& bar, Timer& timer);

// Panel 1 of `bar` shows "Port 2 Overload!"; the first notice of a period
// beeps; `timer` (5000 ms) clears the panel once and stops.
void SetUpOverloadNotice(PanelStatusBar& bar, Timer& timer);
void ShowOverloadNotice(PanelStatusBar& bar, Timer& timer);

// The printer dialog and a picture of the window fitted to the page.
void PrintWindow(QWidget& window);

}  // namespace qv::lib
