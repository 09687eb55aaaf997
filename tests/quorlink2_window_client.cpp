// A client of libQuorlink2.so that opens a library window and lets a person
// close it: the library makes the application on its own GUI thread, and a
// second thread of this program plays the person there (Qt's own calls, no
// library internals): it waits until the window is on the screen, paints it
// as a screen would and presses Exit. Then the program ends as any client
// does, returning from main. Exit status 0 when the window member returned.

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "automation/quorlink2_c.h"

namespace {

// Closes the library's modal window once it is shown and exposed; true
// when it did.
bool CloseShownWindow() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  bool closed = false;
  QMetaObject::invokeMethod(
      app,
      [&closed] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
        window->repaint();
        window->reject();
        closed = true;
      },
      Qt::BlockingQueuedConnection);
  return closed;
}

}  // namespace

int main() {
  ql2_object* q = ql2_create();
  if (!q) return 2;
  std::atomic<bool> returned{false};
  std::thread person([&returned] {
    while (!returned && !CloseShownWindow()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  char* r = nullptr;
  const int error = ql2_SelectSaveMeas(q, &r);
  returned = true;
  person.join();
  ql2_free(r);
  ql2_destroy(q);
  return error == 0 ? 0 : 1;
}
