// A client of libQuorlink2.so that opens a library window and lets a person
// close it: the library makes the application on its own GUI thread, and a
// second thread of this program plays the person there (Qt's own calls, no
// library internals): it waits until the window is on the screen with the
// keyboard focus and presses Escape on the X server's keyboard, as a person
// would. Then the program ends as any client does, returning from main.
// Where the library finds no screen to show the window on, the call answers
// at once and no one has to close anything.
//
// Usage: quorlink2_window_client [OUTCOME_FILE]
// Exit status 0 when the window member returned; OUTCOME_FILE then holds
// "closed" (the person closed the window) or "unattended" (no window came).

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "automation/quorlink2_c.h"

// Xlib's macros clash with Qt's names: after every Qt header.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

enum class Step { Waiting, Focused, Pressed };

// One look at the screen on the application's thread: gives the shown modal
// window the focus when it has none, and presses Escape once it has.
Step LookAndAct() {
  Step step = Step::Waiting;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return step;
  QMetaObject::invokeMethod(
      app,
      [&step] {
        auto* window = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!window || !window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
        if (QGuiApplication::focusWindow() != window->windowHandle()) {
          // No window manager gives it the focus on this server.
          window->activateWindow();
          step = Step::Focused;
          return;
        }
        // The key goes through the X server like a person's, over the
        // application's own connection.
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        Display* display = x11 ? x11->display() : nullptr;
        if (!display) return;
        const KeyCode escape = XKeysymToKeycode(display, XK_Escape);
        XTestFakeKeyEvent(display, escape, True, CurrentTime);
        XTestFakeKeyEvent(display, escape, False, CurrentTime);
        XFlush(display);
        step = Step::Pressed;
      },
      Qt::BlockingQueuedConnection);
  return step;
}

}  // namespace

int main(int argc, char** argv) {
  ql2_object* q = ql2_create();
  if (!q) return 2;
  std::atomic<bool> returned{false};
  std::atomic<bool> pressed{false};
  std::thread person([&] {
    while (!returned) {
      const Step step = LookAndAct();
      if (step == Step::Pressed) pressed = true;
      // After a key press the window needs a moment to go; pressing again
      // only if it is still there.
      std::this_thread::sleep_for(std::chrono::milliseconds(step == Step::Pressed ? 500 : 10));
    }
  });
  char* r = nullptr;
  const int error = ql2_SelectSaveMeas(q, &r);
  returned = true;
  person.join();
  ql2_free(r);
  ql2_destroy(q);
  if (argc > 1) std::ofstream(argv[1]) << (pressed ? "closed" : "unattended") << "\n";
  return error == 0 ? 0 : 1;
}
