#pragma once
// The diagnostics' result boxes and their Start Tests and Exit buttons, the
// same in the program's window and in the automation library's. The frame's
// caption differs between the two; the program's window adds its own button
// to the row (Buttons) between the two.

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/controls.h"

namespace qv {

class DiagnosticsLayout : public Window {
 public:
  explicit DiagnosticsLayout(const char* frameCaption) : Window("Hardware Diagnostics") {
    Frame1 = new Frame(frameCaption, this);
    Text1 = new TextBox(Frame1, " -");
    Text3 = new TextBox(Frame1, " -");
    Text4 = new TextBox(Frame1, " -");
    Text5 = new TextBox(Frame1, " -");
    Text6 = new TextBox(Frame1, " -");
    auto* form = new QFormLayout(Frame1);
    form->addRow("Synthesiser Range", Text1);
    form->addRow("Test Signal Levels", Text3);
    form->addRow("Receiver Levels", Text4);
    form->addRow("Receiver Crosstalk", Text5);
    form->addRow("Receiver DC Offset", Text6);
    Command1 = new CommandButton("Start Tests", this);
    Command2 = new CommandButton("Exit", this);
    Buttons = new QHBoxLayout;
    Buttons->addWidget(Command1);
    Buttons->addWidget(Command2);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Frame1);
    v->addLayout(Buttons);
  }

  CommandButton* Command1;  // "Start Tests"
  CommandButton* Command2;  // "Exit"
  Frame* Frame1;
  // Result boxes: synthesiser range, test levels, receiver levels, crosstalk, dc offset.
  TextBox *Text1, *Text3, *Text4, *Text5, *Text6;

 protected:
  QHBoxLayout* Buttons;  // Start Tests, Exit
};

}  // namespace qv
