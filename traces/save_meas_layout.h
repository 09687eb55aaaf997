#pragma once
// The save-measurement window's grid: the Select and Format frames side by
// side, the Touchstone comment and the Save and Exit buttons, the same in the
// program's window and in the automation library's (the frames' boxes differ).

#include <QGridLayout>

#include "platform/controls.h"
#include "traces/measurement_export.h"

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

// The comment box lists the history, newest first and selected. The program
// shows the history's "no comment" blank as an empty box, so that what the
// user types is the whole comment; the library's box keeps the blank.
inline void ShowCommentHistory(ComboBox* box, const CommentHistory& history, bool blankAsEmpty) {
  box->clear();
  for (const std::string& c : history) box->AddItem(c);
  box->SetListIndex(0);
  if (blankAsEmpty && box->Text() == " ") box->setEditText(QString());
}

}  // namespace qv
