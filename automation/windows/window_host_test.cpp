#include "automation/windows/window_host.h"

#include "automation/library_test_support.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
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

TEST(WindowHost, AClientWithoutApplicationGetsOneAndTheDriverClosesTheWindow) {
  ScopedEnv attended("QUORVIEW_UNATTENDED", "");
  ASSERT_TRUE(WindowsShown());
  ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);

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

TEST(WindowHost, AnotherThreadDoesNotWaitForAnApplicationThatRunsNoLoop) {
  ScopedEnv attended("QUORVIEW_UNATTENDED", "");
  ASSERT_TRUE(WindowsShown());
  std::string ran;
  std::thread client([&] { RunWindowCall([&] { ran = "window"; }, [&] { ran = "load step"; }); });
  client.join();
  EXPECT_EQ(ran, "load step");
}

}  // namespace
}  // namespace qv::lib
