#pragma once
// One port's kit frame (name, sex, offset, load box, open capacitances), the
// same in the program's cal-kit window and in the automation library's; only
// the name and load boxes' tips differ between the two.

#include <QFormLayout>
#include <QString>
#include <QVBoxLayout>

#include "platform/controls.h"

namespace qv {

struct KitPortBoxes {
  TextBox*& name;
  OptionButton*& male;
  OptionButton*& female;
  TextBox*& offset;
  TextBox** c;  // C0..C3
  CheckBox*& load;
};

// nameTip may be null (no tip).
inline Frame* KitPortFrame(QWidget* parent, const char* title, const KitPortBoxes& b, const char* nameTip,
                           const char* loadTip) {
  auto* f = new Frame(title, parent);
  auto* v = new QVBoxLayout(f);
  auto* top = new QFormLayout;
  b.name = new TextBox(f);
  if (nameTip) b.name->setToolTip(nameTip);
  top->addRow("Kit name", b.name);
  v->addLayout(top);

  auto* params = new Frame("Kit parameters", f);
  auto* pl = new QFormLayout(params);
  b.male = new OptionButton("Male", params, "Check if connector sex of Standard is male");
  b.female = new OptionButton("Female", params, "Check if connector sex of Standard is female");
  pl->addRow(b.male, b.female);
  b.offset = new TextBox(params);
  b.offset->setToolTip("Reference plane offset of open and short circuit Standards");
  pl->addRow("Offset (mm)", b.offset);
  b.load = new CheckBox("Load data available", params, loadTip);
  pl->addRow(b.load);
  v->addWidget(params);

  auto* caps = new Frame("Capacitance coefficients (xE-xx format)", f);
  auto* cl = new QFormLayout(caps);
  for (int i = 0; i < 4; ++i) {
    b.c[i] = new TextBox(caps);
    b.c[i]->setToolTip("Open circuit capacitance coefficient");
    cl->addRow(QString("C%1").arg(i), b.c[i]);
  }
  v->addWidget(caps);
  return f;
}

}  // namespace qv
