#include "platform/controls.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/qt_app.h"

namespace qv {
namespace {

TEST(Controls, ValueControlsReportOncePerChangeAlsoFromCode) {
  testing::EnsureQtApp();
  QWidget parent;
  int clicks = 0;

  CheckBox check("Alarm", &parent);
  check.Click = [&] { ++clicks; };
  check.SetValue(1);
  check.SetValue(1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(check.Value(), 1);
  check.SetValue(2);
  EXPECT_EQ(check.Value(), 2);
  check.SetValue(0);
  EXPECT_EQ(clicks, 3);

  clicks = 0;
  ListBox list(&parent, {"S11", "S21", "S12", "S22"});
  list.Click = [&] { ++clicks; };
  EXPECT_EQ(list.ListIndex(), -1);
  list.SetListIndex(2);
  list.SetListIndex(2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list.List(list.ListIndex()), "S12");
  EXPECT_THROW(list.SetListIndex(4), std::out_of_range);

  clicks = 0;
  ComboBox combo(&parent, {"51", "101"});
  combo.Click = [&] { ++clicks; };
  combo.SetListIndex(1);
  combo.SetListIndex(1);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(combo.Text(), "101");

  clicks = 0;
  TextBox text(&parent);
  text.Change = [&] { ++clicks; };
  text.SetText("12.5");
  text.SetText("12.5");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(text.Text(), "12.5");
}

TEST(Controls, TimerTicksOnlyWhenEnabledWithAnInterval) {
  testing::EnsureQtApp();
  Timer t;
  int ticks = 0;
  t.OnTimer = [&] { ++ticks; };
  t.SetInterval(5);
  QCoreApplication::processEvents();
  EXPECT_FALSE(t.Enabled());
  t.SetEnabled(true);
  QElapsedTimer clock;
  clock.start();
  while (ticks < 2 && clock.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  EXPECT_GE(ticks, 2);
  t.SetEnabled(false);
  const int seen = ticks;
  clock.restart();
  while (clock.elapsed() < 30) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(ticks, seen);
}

TEST(Controls, PictureClearsBackToItsStoredBackground) {
  testing::EnsureQtApp();
  PictureBox pic(nullptr);
  pic.resize(40, 30);
  pic.show();
  ASSERT_EQ(pic.ScaleWidth(), 40);
  pic.Image().fill(Qt::blue);  // the frames
  pic.StoreBackground();
  pic.Image().setPixelColor(3, 3, Qt::red);  // a trace
  pic.Cls();
  EXPECT_EQ(pic.Image().pixelColor(3, 3), QColor(Qt::blue));
  EXPECT_EQ(pic.Picture().pixelColor(0, 0), QColor(Qt::blue));
}

}  // namespace
}  // namespace qv
