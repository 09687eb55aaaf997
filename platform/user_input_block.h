#pragma once
// Keeps the windows painting while the program waits on the instrument
// without letting the user act on them: clicks and keys given during the
// wait are dropped, not queued to land on whatever lies under the pointer
// once the wait is over.

#include <QObject>

namespace qv {

class UserInputBlock : public QObject {
 public:
  // Takes effect for the application that exists; without one it does nothing.
  UserInputBlock();
  // Drops whatever input is still waiting, then lets input through again.
  ~UserInputBlock() override;
  UserInputBlock(const UserInputBlock&) = delete;
  UserInputBlock& operator=(const UserInputBlock&) = delete;

  // Lets pending events run: windows repaint, timers tick, input is dropped.
  void LetEventsRun();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qv
