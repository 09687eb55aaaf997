#include "traces/memory_para.h"

#include <QVBoxLayout>

#include "mainwindow/forms.h"

namespace qv {

MemoryPara::MemoryPara(Forms& forms) : Window("Memory Set Up"), forms_(forms) {
  auto* hold = new Frame("Trace Hold", this);
  auto* hl = new QVBoxLayout(hold);
  Holdoff = new OptionButton("Off", hold);
  hl->addWidget(Holdoff);
  Holdoff->SetValue(true);
  auto* v = new QVBoxLayout(this);
  v->addWidget(hold);
}

}  // namespace qv
