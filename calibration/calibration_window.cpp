#include "calibration/calibration_window.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "calibration/term_backup.h"
#include "link/state.h"
#include "mainwindow/forms.h"

namespace qv {

Calibration::Calibration(Forms& forms) : Window("Calibration"), forms_(forms) {
  auto* form = new QFormLayout;
  Text1 = new TextBox(this);
  Text2 = new TextBox(this);
  Text3 = new TextBox(this);
  Text4 = new TextBox(this);
  Text5 = new TextBox(this);
  PntsCombo = new ComboBox(this, {"51", "101", "201", "401", "801", "1024"});
  std::vector<std::string> levels;
  for (int l = 0; l >= -20; --l) levels.push_back(std::to_string(l));
  LvlCombo = new ComboBox(this, levels);
  form->addRow("Start", Text1);
  form->addRow("Stop", Text2);
  form->addRow("Step", Text3);
  form->addRow("Points", PntsCombo);
  form->addRow("Port 1 Level (dBm)", LvlCombo);
  form->addRow("Port 1 Kit", Text4);
  form->addRow("Port 2 Kit", Text5);
  auto* type = new Frame("Calibration Type", this);
  auto* tl = new QVBoxLayout(type);
  Option3 = new OptionButton("S11", type);
  Option4 = new OptionButton("S21", type);
  Option6 = new OptionButton("S11+S21", type);
  Option5 = new OptionButton("12-term", type);
  for (auto* o : {Option3, Option4, Option6, Option5}) tl->addWidget(o);
  ProgressBar1 = new ProgressBar(this);
  auto* v = new QVBoxLayout(this);
  v->addLayout(form);
  v->addWidget(type);
  v->addWidget(ProgressBar1);
}

void Calibration::CopyTerms() { qv::CopyTerms(forms_.state.settings, forms_.state.cal); }

}  // namespace qv
