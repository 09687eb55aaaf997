#include "traces/load_meas.h"

#include <QVBoxLayout>

#include "mainwindow/forms.h"

namespace qv {

LoadMeas::LoadMeas(Forms& forms) : Window("Load Touchstone Data"), forms_(forms) {
  auto* frame = new Frame("Load Data to Memory ", this);
  auto* v = new QVBoxLayout(this);
  v->addWidget(frame);
}

}  // namespace qv
