#include "traces/save_meas.h"

#include <QVBoxLayout>

#include "mainwindow/forms.h"

namespace qv {

SaveMeas::SaveMeas(Forms& forms) : Window("Save Measurements"), forms_(forms) {
  Check5 = new CheckBox("Apply Memory Math", this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Check5);
}

}  // namespace qv
