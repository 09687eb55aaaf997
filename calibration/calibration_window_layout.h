#pragma once
// The calibration window's arrangement, the same in the program and in the
// automation library: the plan across the top, the calibration type and the
// standards' buttons below it, then the kits, the progress bar and the two
// buttons. The texts and tips of the controls differ, so the callers make them.

#include <QGridLayout>

#include "platform/controls.h"

namespace qv {

struct CalibrationWindowParts {
  Frame* plan;
  Frame* type;
  Frame* reflection;
  Frame* transmission;
  Frame* kits;
  ProgressBar* progress;
  CommandButton* apply;
  CommandButton* close;
};

inline void LayOutCalibrationWindow(QWidget* window, const CalibrationWindowParts& p) {
  auto* grid = new QGridLayout(window);
  grid->addWidget(p.plan, 0, 0, 1, 3);
  grid->addWidget(p.type, 1, 0);
  grid->addWidget(p.reflection, 1, 1);
  grid->addWidget(p.transmission, 1, 2);
  grid->addWidget(p.kits, 2, 0, 1, 3);
  grid->addWidget(p.progress, 3, 0, 1, 3);
  grid->addWidget(p.apply, 4, 1);
  grid->addWidget(p.close, 4, 2);
}

}  // namespace qv
