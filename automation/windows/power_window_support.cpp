#include "automation/windows/power_window_support.h"

#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/date_time.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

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
  if (!timer.Enabled()) QApplication::beep();
  timer.SetEnabled(true);
}

void PrintWindow(QWidget& window) {
  BusyCursor busy;
  QPrinter printer(QPrinter::HighResolution);
  if (!Messages().ChoosePrinter(printer)) return;
  window.repaint();
  const QImage picture = window.grab().toImage();
  QPainter painter;
  if (!painter.begin(&printer)) {
    MsgBox("Printer error", MsgButtons::OK, MsgStyle::None, "");
    return;
  }
  const QRectF page(0, 0, printer.width(), printer.height());
  const double scale = std::min(page.width() / std::max(1, picture.width()), page.height() / std::max(1, picture.height()));
  painter.drawImage(QRectF(0, 0, picture.width() * scale, picture.height() * scale), picture);
  painter.end();
}

void SaveResultsFile(const std::string& text, const std::string& errorTitle) {
  FileDialogRequest r;
  r.filter = "All Files (*.*)|*.*|data_files(*.dat)|*.dat|";
  r.filterIndex = 2;
  r.initialDir = RootFolder().string();
  const std::optional<std::string> name = Messages().SaveFileName(r);
  if (!name || name->empty()) return;
  std::string error;
  if (!ReplaceFileAtomically(*name, text, &error)) MsgBox(error, MsgButtons::OK, MsgStyle::Exclamation, errorTitle);
}

std::string ResultsDateLine() {
  PrintLine line;
  line.Text(TodayText()).Zone();
  line.Text(NowTimeText());
  return line.str();
}

}  // namespace qv::lib
