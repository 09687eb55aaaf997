#include "calibration/cal_kit_form.h"

#include <QFormLayout>
#include <QHBoxLayout>

#include "mainwindow/forms.h"

namespace qv {

namespace {
Frame* KitFrame(QWidget* parent, const char* title, TextBox*& name, OptionButton*& female,
                OptionButton*& male, TextBox*& offset, TextBox* c[4], CheckBox*& load) {
  auto* f = new Frame(title, parent);
  auto* form = new QFormLayout(f);
  name = new TextBox(f);
  female = new OptionButton("Female", f);
  male = new OptionButton("Male", f);
  offset = new TextBox(f);
  form->addRow("Name", name);
  form->addRow(female, male);
  form->addRow("Offset (mm)", offset);
  for (int i = 0; i < 4; ++i) {
    c[i] = new TextBox(f);
    form->addRow(QString("C%1").arg(i), c[i]);
  }
  load = new CheckBox("Load data", f);
  form->addRow(load);
  return f;
}
}  // namespace

CalKitForm::CalKitForm(Forms& forms) : Window("Calibration Kit Parameters"), forms_(forms) {
  TextBox* c1[4];
  TextBox* c2[4];
  auto* h = new QHBoxLayout(this);
  h->addWidget(KitFrame(this, "Port 1", Text1, Option1, Option2, Text2, c1, Check1));
  h->addWidget(KitFrame(this, "Port 2", Text3, Option3, Option4, Text8, c2, Check2));
  Text4 = c1[0], Text5 = c1[1], Text6 = c1[2], Text7 = c1[3];
  Text9 = c2[0], Text10 = c2[1], Text11 = c2[2], Text12 = c2[3];
  Check3 = new CheckBox("Thru data", this);
  h->addWidget(Check3);
  (void)forms_;
}

}  // namespace qv
