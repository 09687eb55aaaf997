/*
 * Constructors for the Tools and Utilities windows. Each one passes its title to Window and keeps
 * the shared Forms reference.
 */
#include "tools/tool_windows.h"

#include <QFormLayout>

#include "mainwindow/forms.h"

namespace qv {

HardwareInfo::HardwareInfo(Forms& forms) : Window("Hardware Information"), forms_(forms) {}

// The five boxes are added in the same order as the diagnostics result lines, Synth Range through
// dc Offset.
DiagnosticsTests::DiagnosticsTests(Forms& forms) : Window("Hardware Diagnostics"), forms_(forms) {
  auto* form = new QFormLayout(this);
  Text1 = new TextBox(this);
  Text3 = new TextBox(this);
  Text4 = new TextBox(this);
  Text5 = new TextBox(this);
  Text6 = new TextBox(this);
  form->addRow("Synth Range", Text1);
  form->addRow("Test Levels", Text3);
  form->addRow("RX Levels", Text4);
  form->addRow("RX xTalk", Text5);
  form->addRow("dc Offset", Text6);
}

EepromBk::EepromBk(Forms& forms) : Window("EEPROM Back Up"), forms_(forms) {}
EepromRest::EepromRest(Forms& forms) : Window("Restore EEPROM"), forms_(forms) {}
FreqGen::FreqGen(Forms& forms) : Window("Signal Generator Mode"), forms_(forms) {}
P1dBForm::P1dBForm(Forms& forms) : Window("P1dB Utility"), forms_(forms) {}
AMtoPM::AMtoPM(Forms& forms) : Window("AM to PM Utility"), forms_(forms) {}

}  // namespace qv
