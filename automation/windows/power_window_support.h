#pragma once
// What the library's P1dB and AM-to-PM windows share: the busy pointer, the
// overload notice in the status bar with its 5 s single-shot clear and the
// beep, printing the window, and saving a results file.

#include <QApplication>
#include <string>

#include "platform/controls.h"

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

// Panel 1 of `bar` shows "Port 2 Overload!"; the first notice of a period
// beeps; `timer` (5000 ms) clears the panel once and stops.
void SetUpOverloadNotice(PanelStatusBar& bar, Timer& timer);
void ShowOverloadNotice(PanelStatusBar& bar, Timer& timer);

// The printer dialog and a picture of the window fitted to the page.
void PrintWindow(QWidget& window);

// Asks for a file name (starting in the root folder, .dat files shown first)
// and writes `text` through a temporary file renamed into place; the error's
// text under `errorTitle` when that fails. Cancel writes nothing.
void SaveResultsFile(const std::string& text, const std::string& errorTitle);
// The date, then the time from the next print zone.
std::string ResultsDateLine();

}  // namespace qv::lib
