#include "traces/display_para.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>

#include "mainwindow/forms.h"

namespace qv {

DisplayPara::DisplayPara(Forms& forms) : Window("Display Set Up"), forms_(forms) {
  ActChSel = new ComboBox(this, {"1", "2", "3", "4"});
  ListUnits = new ListBox(this, {"ps", "ns", "us", "U", "mU", "dB", "deg"});
  ListParameters = new ListBox(this, {"S11", "S21", "S12", "S22"});
  ListGraphType =
      new ListBox(this, {"LogMag", "Phase", "Smith", "SWR", "Group Delay", "LinMag", "Real", "Imag", "TD"});
  REFinput = new TextBox(this);
  SensInput = new TextBox(this);
  ListRefPos = new ComboBox(this, {"1", "2", "3", "4", "5", "6", "7", "8", "9"});
  auto* layout = new Frame("Display Layout", this);
  auto* ll = new QVBoxLayout(layout);
  Option1 = new OptionButton("All", layout);
  Option2 = new OptionButton("One", layout);
  Option3 = new OptionButton("One-Two", layout);
  Option4 = new OptionButton("Three-Four", layout);
  for (auto* o : {Option1, Option2, Option3, Option4}) ll->addWidget(o);

  auto* form = new QFormLayout;
  form->addRow("Active Channel", ActChSel);
  form->addRow("Reference Value", REFinput);
  form->addRow("Scale / Div", SensInput);
  form->addRow("Reference Position", ListRefPos);
  auto* grid = new QGridLayout(this);
  grid->addWidget(ListParameters, 0, 0);
  grid->addWidget(ListGraphType, 0, 1);
  grid->addWidget(ListUnits, 0, 2);
  grid->addLayout(form, 1, 0, 1, 2);
  grid->addWidget(layout, 1, 2);
}

}  // namespace qv
