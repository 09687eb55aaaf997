#include "limits/new_limits_set.h"

#include <QGridLayout>

#include "mainwindow/forms.h"

namespace qv {

NewLimitsSet::NewLimitsSet(Forms& forms) : Window("Limit Lines Set Up"), forms_(forms) {
  auto* g = new QGridLayout(this);
  Check1 = new CheckBox("Show Limits", this);
  Check3 = new CheckBox("Show Limits", this);
  Check11 = new CheckBox("Show Limits", this);
  Check28 = new CheckBox("Show Limits", this);
  Check37 = new CheckBox("Enable Limits", this);
  Check38 = new CheckBox("Alarm", this);
  int row = 0;
  for (auto* c : {Check1, Check3, Check11, Check28}) {
    g->addWidget(new Label("Channel " + std::to_string(row + 1), this), row, 0);
    g->addWidget(c, row, 1);
    ++row;
  }
  g->addWidget(Check37, row, 0);
  g->addWidget(Check38, row, 1);
}

void NewLimitsSet::LimitsReLoad() {}

}  // namespace qv
