/*
 * Builds the per-port standard windows and the through window of the calibration procedure, each a
 * frame of measure buttons above an Exit button. A click hands the measurement to the calibration
 * window reached through Forms, and the button's caption records the result: the plain caption, or
 * that caption plus " *" when Measure reports a complete measurement. The Exit check and
 * ThruCalForm::Measured read those captions back, so the captions and the comparisons must stay in
 * step. Exit and the close box only hide the window, so its captions last until ResetPorts or
 * Form_Load runs again.
 */
#include "calibration/prompt_windows.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "calibration/calibration_window.h"
#include "forms/forms.h"
#include "link/state.h"
#include "platform/messages.h"

namespace qv {

namespace {
// Appended to a port caption after a complete measurement; the Exit check treats any caption other
// than the plain one as measured.
const std::string kMark = " *";
}  // namespace

PortStandardWindow::PortStandardWindow(Forms& forms, const Texts& texts)
    : Window(texts.caption), forms_(forms), texts_(texts) {
  Frame1 = new Frame("Click to Measure", this);
  Command1 = new CommandButton(texts.port1, Frame1);
  Command2 = new CommandButton(texts.port2, Frame1);
  auto* f = new QHBoxLayout(Frame1);
  f->addWidget(Command1);
  f->addWidget(Command2);
  Command3 = new CommandButton("Exit", this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Frame1);
  v->addWidget(Command3);
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  // Starts with both ports on their plain captions, which the Exit check reads as nothing
  // measured.
  Form_Load();
}

void PortStandardWindow::Form_Load() { ResetPorts(); }

void PortStandardWindow::ResetPorts() {
  Command1->setText(texts_.port1);
  Command2->setText(texts_.port2);
}

// A port is marked only after a complete measurement; a failed one loses
// its mark, since its data are not what the user just connected, and the
// exit check then asks about it.
void PortStandardWindow::Command1_Click() {
  const bool measured = Measure(true);
  Command1->setText(measured ? QString(texts_.port1) + QString::fromStdString(kMark) : QString(texts_.port1));
}

void PortStandardWindow::Command2_Click() {
  const bool measured = Measure(false);
  Command2->setText(measured ? QString(texts_.port2) + QString::fromStdString(kMark) : QString(texts_.port2));
}

void PortStandardWindow::Command3_Click() {
  // A port counts as missing only when its caption is exactly the plain text.
  const bool missing = Command1->text() == texts_.port1 || Command2->text() == texts_.port2;
  // No keeps the window open; Yes, or no missing port, hides it.
  if (missing && MsgBox(texts_.question, MsgButtons::YesNo, MsgStyle::None, texts_.title) == MsgResult::No) return;
  hide();
}

// The close box hides without asking.
void PortStandardWindow::closeEvent(QCloseEvent* e) {
  // Ignoring the event stops Qt from closing the window; hide() then takes it off screen with its
  // captions kept.
  e->ignore();
  hide();
}

OpenCal::OpenCal(Forms& forms)
    : PortStandardWindow(forms, {"Open Calibration", "Port 1 Open", "Port 2 Open",
                                 "Open cal not complete. Exit anyway?", "Open Cal"}) {}
// The three subclasses differ only in their texts and in which calibration-window routine Measure
// calls; that routine's bool becomes the port's mark.
bool OpenCal::Measure(bool port1) { return forms_.calibration().Open_Cal4(port1); }

ShortCal::ShortCal(Forms& forms)
    : PortStandardWindow(forms, {"Short Calibration", "Port 1 Short", "Port 2 Short",
                                 "Short cal not complete. Exit anyway?", "Short Cal"}) {}
bool ShortCal::Measure(bool port1) { return forms_.calibration().Short_Cal4(port1); }

MatchCal::MatchCal(Forms& forms)
    : PortStandardWindow(forms, {"Load Cal", "Port 1 Load", "Port 2 Load", "Load cal not complete. Exit anyway?",
                                 "Load Cal"}) {}
bool MatchCal::Measure(bool port1) { return forms_.calibration().Match_Cal4(port1); }

// ---------------------------------------------------------------------------

ThruCalForm::ThruCalForm(Forms& forms) : Window("Through Cal"), forms_(forms) {
  Frame1 = new Frame("Click to Measure", this);
  Command1 = new CommandButton("Measure", Frame1);
  auto* f = new QHBoxLayout(Frame1);
  f->addWidget(Command1);
  Command2 = new CommandButton("Exit", this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Frame1);
  v->addWidget(Command2);
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

void ThruCalForm::Form_Load() { Command1->setText("Measure"); }

void ThruCalForm::Command1_Click() {
  // Measured() compares against "Measure *", so this caption and that string must match.
  Command1->setText(forms_.calibration().ThruCal4() ? "Measure *" : "Measure");
}

bool ThruCalForm::Measured() const { return Command1->text() == "Measure *"; }

void ThruCalForm::Command2_Click() { hide(); }

void ThruCalForm::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
}
}  // namespace qv
