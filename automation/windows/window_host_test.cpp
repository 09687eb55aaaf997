#include "automation/windows/window_host.h"

#include "automation/library_test_support.h"
#include "tests/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <cstdlib>
#include <string>
#include <thread>

namespace qv::lib {
namespace {

using testing::ScopedEnv;

struct CountingWindow : QDialog {
  explicit CountingWindow(Context&) { ++made; }
  static inline int made = 0;
};

TEST(WindowHost, UnattendedRunsTheLoadStepInsteadOfTheWindow) {
  ScopedEnv unattended("QUORVIEW_UNATTENDED", "1");
  std::string ran;
  RunWindowCall([&] { ran = "window"; }, [&] { ran = "load step"; });
  EXPECT_EQ(ran, "load step");
}

// The library's own GUI thread is the operator-screen test's (a process has
// one application); here the test program is a client with its own.
TEST(WindowHost, AClientsOwnApplicationShowsTheWindowAndTheDriverClosesIt) {
  ScopedEnv attended("QUORVIEW_UNATTENDED", "");
  qv::testing::EnsureQtApp();
  ASSERT_TRUE(WindowsShown());

  Context context;
  const int madeBefore = CountingWindow::made;
  bool sawItShown = false;
  SetWindowDriver([&](QDialog& w) {
    sawItShown = w.isVisible();
    w.reject();
  });
  RunWindowCall([&] { ShowLibraryModal(ContextWindow<CountingWindow>(context)); }, [] { FAIL(); });
  RunWindowCall([&] { ShowLibraryModal(ContextWindow<CountingWindow>(context)); }, [] { FAIL(); });
  SetWindowDriver({});
  EXPECT_TRUE(sawItShown);
  EXPECT_FALSE(ContextWindow<CountingWindow>(context).isVisible());
  EXPECT_EQ(CountingWindow::made - madeBefore, 1) << "a context keeps its window between calls";
}

// Another client thread's window is shown on the client's GUI thread, and
// the calling thread waits for it there.
TEST(WindowHost, AnotherThreadsWindowIsShownOnTheClientsGuiThread) {
  ScopedEnv attended("QUORVIEW_UNATTENDED", "");
  QApplication& app = qv::testing::EnsureQtApp();
  ASSERT_TRUE(WindowsShown());
  std::string ran;
  bool onGuiThread = false;
  QEventLoop loop;
  std::thread client([&] {
    RunWindowCall([&] {
      ran = "window";
      onGuiThread = QThread::currentThread() == app.thread();
    }, [&] { ran = "load step"; });
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  client.join();
  EXPECT_EQ(ran, "window");
  EXPECT_TRUE(onGuiThread);
}

// A context that goes with its client thread destroys its windows on the
// thread they live on.
TEST(WindowHost, AContextsWindowIsDestroyedOnItsOwnThread) {
  qv::testing::EnsureQtApp();
  auto context = std::make_unique<Context>();
  QPointer<CountingWindow> window = &ContextWindow<CountingWindow>(*context);
  std::thread([&] { context.reset(); }).join();
  EXPECT_FALSE(window.isNull()) << "not destroyed on the client thread";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
}  // namespace qv::lib
