#pragma once
// The save-measurement window's grid: the Select and Format frames side by
// side, the Touchstone comment and the Save and Exit buttons, the same in the
// program's window and in the automation library's (the frames' boxes differ).

#include <QGridLayout>

#include "platform/controls.h"

namespace qv {

inline void LayOutSaveMeas(Window* w, Frame* select, Frame* format, ComboBox*& comment, CommandButton*& save,
                           CommandButton*& exit) {
  auto* commentLabel = new Label("Touchstone  comment", w);
  comment = new ComboBox(w);
  comment->setEditable(true);
  save = new CommandButton("Save ", w);
  exit = new CommandButton("Exit", w);

  auto* g = new QGridLayout(w);
  g->addWidget(select, 0, 0);
  g->addWidget(format, 0, 1);
  g->addWidget(commentLabel, 1, 0, 1, 2);
  g->addWidget(comment, 2, 0, 1, 2);
  g->addWidget(save, 3, 0);
  g->addWidget(exit, 3, 1);
}

}  // namespace qv
