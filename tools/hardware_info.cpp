/*
 * Shows the analyser's identity records and firmware version in a read-only text window. Form_Load
 * turns off the main window's Timer1 and reads twelve 10-byte records from addresses 0, 10, and so
 * on up to 110, using "P" requests. It then reads a three-character version with "V" and builds
 * tab-aligned lines into the MultiLineTextBox. Timer1 is switched back on at each return of
 * Form_Load. MultiLineTextBox keeps the text exactly as set and widens itself to fit its widest
 * line. The constructor runs Form_Load straight away, and Refresh runs it again.
 */
#include "tools/hardware_info.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <QVBoxLayout>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/serial_link.h"
#include "platform/messages.h"

namespace qv {

namespace {
// The twelve records sit back to back, ten bytes each.
constexpr int kRecords = 12;
constexpr int kRecordLength = 10;
// This value is passed to ReadReply as the wait for each reply.
constexpr double kReplyTimeoutMs = 5000;
}  // namespace

MultiLineTextBox::MultiLineTextBox(QWidget* parent, const std::string& tooltip) : QPlainTextEdit(parent) {
  setReadOnly(true);
  // One record to a line: a record broken over two lines reads as two.
  setLineWrapMode(QPlainTextEdit::NoWrap);
  if (!tooltip.empty()) setToolTip(Latin1(tooltip));
}

void MultiLineTextBox::SetText(const std::string& s) {
  text_ = s;
  QString shown = Latin1(s);
  // CR LF becomes LF, so the view shows each line once; Text() still returns the original.
  shown.replace("\r\n", "\n");
  setPlainText(shown);
  // Wide enough for the longest line with its tab stops, so that no record
  // hides behind a scroll bar.
  const QFontMetrics fm(font());
  const double tab = tabStopDistance();
  double widest = 0;
  // Widths follow tab stops. For example, with stops of 80 and a first part 50 wide, x jumps to (0
  // + 1) * 80 = 80; a further 90 moves it to 170.
  for (const QString& line : shown.split('\n')) {
    double x = 0;
    const QStringList parts = line.split('\t');
    for (qsizetype i = 0; i < parts.size(); ++i) {
      x += fm.horizontalAdvance(parts[i]);
      if (i + 1 < parts.size()) x = (std::floor(x / tab) + 1) * tab;
    }
    widest = std::max(widest, x);
  }
  // The margin covers the frame and document margins on both sides, the vertical scroll bar's
  // width, and one average character.
  const int margins = 2 * (frameWidth() + static_cast<int>(document()->documentMargin())) +
                      verticalScrollBar()->sizeHint().width() + fm.averageCharWidth();
  setMinimumWidth(static_cast<int>(std::ceil(widest)) + margins);
}

HardwareInfo::HardwareInfo(Forms& forms) : Window("Hardware Information"), forms_(forms) {
  Text1 = new MultiLineTextBox(this, "This window will display hardware information after the Refresh button is pressed");
  Command2 = new CommandButton("Refresh", this);
  Command1 = new CommandButton("Exit", this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Command2);
  buttons->addWidget(Command1);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Text1);
  v->addLayout(buttons);
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

void HardwareInfo::Form_Load() {
  MainWindow& main = forms_.form1();
  SerialLink& link = main.link();
  link.EnsurePortOpen();
  link.CheckReady();
  // Timer1 stays off from here until one of the returns below switches it back on.
  main.Timer1.SetEnabled(false);
  link.EnsurePortOpen();

  // The array has thirteen slots so that records can be indexed 1 to 12 as read.
  std::string record[kRecords + 1];
  for (int i = 1; i <= kRecords; ++i) {
    const int address = kRecordLength * (i - 1);
    // For example, record 4 is requested at address 10 * 3 = 30, with the length byte 10.
    link.SendString("P" + std::string(1, static_cast<char>(kRecordLength)) + AddressBytes(address));
    record[i] = link.ReadReply(kRecordLength, kReplyTimeoutMs);
    // A record cut short is shown as it came; one with bytes behind it was
    // shifted by a byte that is not the instrument's.
    const bool shifted = record[i].size() > static_cast<std::size_t>(kRecordLength);
    link.CheckReady();
    // On either failure the text box keeps whatever it showed before.
    if (shifted || link.NoResponse()) {
      MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, "Hardware Info");
      main.Timer1.SetEnabled(true);
      return;
    }
  }
  link.SendString("V");
  const std::string version = link.ReadReply(3, kReplyTimeoutMs);
  // The version is digit, point, digit; anything else is a confused line.
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // For example, "2.3" passes and is shown as "V2.3".
  if (link.NoResponse() || version.size() != 3 || !digit(version[0]) || version[1] != '.' || !digit(version[2])) {
    MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, "Hardware Info");
    main.Timer1.SetEnabled(true);
    return;
  }

  const std::string tab = "\t", nl = "\r\n";
  std::string text;
  text += " Model: " + tab + tab + record[1] + nl;
  text += " S/N: " + tab + tab + record[2] + nl;
  text += " DWG: " + tab + tab + record[3] + "Iss: " + record[4] + nl;
  text += " RX S/N: " + tab + tab + record[5] + nl;
  text += " Synth1 S/N: " + tab + record[6] + nl;
  text += " Synth2 S/N: " + tab + record[7] + nl;
  text += " Controller DWG: " + tab + record[8] + "Iss:" + record[9] + nl;
  text += " Embedded S/W:" + tab + "V" + version + nl;
  text += " PSU S/N:" + tab + record[11] + nl;
  text += " Build Date: " + tab + record[12] + nl;
  Text1->SetText(text);
  main.Timer1.SetEnabled(true);
}

// Refresh repeats the full read of every record and the version.
void HardwareInfo::Command2_Click() { Form_Load(); }

void HardwareInfo::Command1_Click() { hide(); }

}  // namespace qv
