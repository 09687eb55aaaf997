#include "platform/user_input_block.h"

#include <QCoreApplication>
#include <QEvent>

namespace qv {

UserInputBlock::UserInputBlock() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

UserInputBlock::~UserInputBlock() {
  LetEventsRun();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void UserInputBlock::LetEventsRun() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

bool UserInputBlock::eventFilter(QObject* watched, QEvent* event) {
  // Mouse, keyboard, wheel and touch; a key that would fire a menu shortcut;
  // and the close box, which is a click too.
  const bool fromUser = event->isInputEvent() || event->type() == QEvent::Shortcut ||
                        (event->type() == QEvent::Close && event->spontaneous());
  if (fromUser) return true;
  return QObject::eventFilter(watched, event);
}

}  // namespace qv
