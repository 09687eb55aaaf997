/*
 * Builds the one-kit calibration prompts. The port prompts share one window class, whose Texts
 * give the captions, the standard's keyword and member pointers to the two done flags in the
 * context's calibration steps. A measure button calls RemoteMCal with "ALLN" and the standard for
 * its port, then rebuilds the captions from those flags. showEvent rebuilds them too, so a step
 * finished while the prompt was hidden shows its mark when it opens. ThruCalForm does the same
 * with a single button and the "THRU" standard.
 */
#include "automation/windows/one_kit_prompts.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "automation/remote_calibration.h"

namespace qv::lib {

namespace {

// Appends " *" when the flag is set: "Port 1 Open" with OpenP1Done set gives "Port 1 Open *".
std::string Marked(const char* caption, Flag done) { return std::string(caption) + (IsSet(done) ? " *" : ""); }

}  // namespace

PortStandardPrompt::PortStandardPrompt(Context& context, const Texts& texts)
    : Window(texts.caption), context_(context), texts_(texts) {
  Frame1 = new Frame("Click to Measure", this);
  Command1 = new CommandButton(texts.port1, Frame1);
  Command2 = new CommandButton(texts.port2, Frame1);
  auto* f = new QVBoxLayout(Frame1);
  f->addWidget(Command1);
  f->addWidget(Command2);
  Command3 = new CommandButton("Exit", this);
  auto* l = new QVBoxLayout(this);
  l->addWidget(Frame1);
  l->addWidget(Command3);
  setMinimumWidth(240);
  Command1->Click = [this] { Measure(true); };
  Command2->Click = [this] { Measure(false); };
  Command3->Click = [this] { hide(); };
}

void PortStandardPrompt::Measure(bool port1) {
  // The keyword gains the port: "OPEN" with port 1 becomes "OPENP1", and "LOAD" with port 2
  // becomes "LOADP2".
  RemoteMCal(context_, "ALLN", std::string(texts_.keyword) + (port1 ? "P1" : "P2"));
  ShowCaptions();
}

void PortStandardPrompt::ShowCaptions() {
  const CalibrationSteps& steps = context_.calibration.steps;
  // The member pointers pick each port's flag from the shared steps, so one routine serves open,
  // short and load.
  Command1->setText(Latin1(Marked(texts_.port1, steps.*(texts_.port1Done))));
  Command2->setText(Latin1(Marked(texts_.port2, steps.*(texts_.port2Done))));
}

void PortStandardPrompt::showEvent(QShowEvent* e) {
  ShowCaptions();
  Window::showEvent(e);
}

OpenCal::OpenCal(Context& context)
    : PortStandardPrompt(context, {"Open Calibration", "Port 1 Open", "Port 2 Open", "OPEN",
                                   &CalibrationSteps::OpenP1Done, &CalibrationSteps::OpenP2Done}) {}
ShortCal::ShortCal(Context& context)
    : PortStandardPrompt(context, {"Short Calibration", "Port 1 Short", "Port 2 Short", "SHORT",
                                   &CalibrationSteps::ShortP1Done, &CalibrationSteps::ShortP2Done}) {}
MatchCal::MatchCal(Context& context)
    : PortStandardPrompt(context, {"Load Cal", "Port 1 Load", "Port 2 Load", "LOAD", &CalibrationSteps::LoadP1Done,
                                   &CalibrationSteps::LoadP2Done}) {}

ThruCalForm::ThruCalForm(Context& context) : Window("Through Cal"), context_(context) {
  Frame1 = new Frame("Click to Measure", this);
  Command1 = new CommandButton("Measure", Frame1);
  auto* f = new QVBoxLayout(Frame1);
  f->addWidget(Command1);
  Command2 = new CommandButton("Exit", this);
  auto* l = new QVBoxLayout(this);
  l->addWidget(Frame1);
  l->addWidget(Command2);
  setMinimumWidth(240);
  Command1->Click = [this] {
    RemoteMCal(context_, "ALLN", "THRU");
    ShowCaption();
  };
  // Exit hides the form without measuring or clearing any step.
  Command2->Click = [this] { hide(); };
}

void ThruCalForm::ShowCaption() { Command1->setText(Latin1(Marked("Measure", context_.calibration.steps.ThroughDone))); }

void ThruCalForm::showEvent(QShowEvent* e) {
  ShowCaption();
  Window::showEvent(e);
}

}  // namespace qv::lib
