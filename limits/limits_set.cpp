#include "limits/limits_set.h"

#include <QGridLayout>

#include "mainwindow/forms.h"

namespace qv {

LimitsSet::LimitsSet(Forms& forms) : Window("Limit Lines Set Up"), forms_(forms) {
  auto* g = new QGridLayout(this);
  for (int i = 1; i <= 16; ++i) {
    Text[i] = new TextBox(this);
    g->addWidget(Text[i], (i - 1) / 4, (i - 1) % 4);
  }
  for (int i = 1; i <= 19; ++i) {
    if (i == 10 || i == 15) {
      Check[i] = nullptr;
      continue;
    }
    Check[i] = new CheckBox("", this);
    g->addWidget(Check[i], 4 + (i - 1) / 5, (i - 1) % 5);
  }
}

}  // namespace qv
