#pragma once
// The signal generator's controls and their layout, the same in the program's
// window and in the automation library's; what Apply does differs, so each
// window wires the buttons itself.

#include <QFormLayout>
#include <QVBoxLayout>

#include "platform/controls.h"

namespace qv {

class SignalGeneratorLayout : public Window {
 public:
  SignalGeneratorLayout() : Window("Signal Generator Mode") {
    Frame1 = new Frame("Frequency and Level", this);
    Text1 = new TextBox(Frame1, "1000.0000");
    Combo1 = new ComboBox(Frame1);
    auto* f = new QFormLayout(Frame1);
    f->addRow("Freq (MHz)", Text1);
    f->addRow("Level (dBm)", Combo1);
    Command1 = new CommandButton("Apply", this);
    Command2 = new CommandButton("Exit", this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(Frame1);
    v->addWidget(Command1);
    v->addWidget(Command2);
  }

  Frame* Frame1;            // "Frequency and Level"
  TextBox* Text1;           // frequency, MHz
  ComboBox* Combo1;         // level: entry i is -i dBm
  CommandButton* Command1;  // "Apply"
  CommandButton* Command2;  // "Exit"
};

}  // namespace qv
