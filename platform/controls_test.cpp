/*
 * Checks the behaviour the windows rely on: value controls run their handler once per real change,
 * also when code sets the value; the timer ticks only while enabled with an interval; Cls brings
 * back the stored background; and live passes drawn one over another leave exactly the image that
 * a fresh drawing gives. The live test walks one pass through a chain of changes, each applied on
 * top of the last, and compares the picture after every DrawLive.
 */
#include "platform/controls.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/qt_app.h"

namespace qv {
namespace {

// Each control gets its value set twice in a row; the repeat must not run the handler again.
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
  // Three is one run for the first 1, none for the repeat, then one each for 2 and 0.
  EXPECT_EQ(clicks, 3);

  clicks = 0;
  ListBox list(&parent, {"S11", "S21", "S12", "S22"});
  list.Click = [&] { ++clicks; };
  // A list filled at construction starts with nothing selected.
  EXPECT_EQ(list.ListIndex(), -1);
  list.SetListIndex(2);
  list.SetListIndex(2);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list.List(list.ListIndex()), "S12");
  // With four items, 4 is one past the last index; the test expects a throw rather than a clamp.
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
  // Setting only an interval must leave the timer disabled, with no ticks from pending events.
  QCoreApplication::processEvents();
  EXPECT_FALSE(t.Enabled());
  t.SetEnabled(true);
  QElapsedTimer clock;
  clock.start();
  while (ticks < 2 && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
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
  // The width follows the image, so this shows that the resize left a 40-pixel-wide image.
  ASSERT_EQ(pic.ScaleWidth(), 40);
  // The non-const Image() marks the whole image as drawn on.
  pic.Image().fill(Qt::blue);  // the frames
  pic.StoreBackground();
  pic.Image().setPixelColor(3, 3, Qt::red);  // a trace
  pic.Cls();
  EXPECT_EQ(pic.Image().pixelColor(3, 3), QColor(Qt::blue));
  EXPECT_EQ(pic.Picture().pixelColor(0, 0), QColor(Qt::blue));
}

// One pass of a live layer: a trace, a tick at the sweep's point, a label.
struct LivePass {
  std::vector<std::int32_t> xs, ys;
  std::int32_t colour = 0x800000;
  int tick = 0;
  std::string label = "1";
  // A second, still trace drawn over the first, a pixel lower: what a
  // partial redraw draws again must not cover it where nothing changed.
  std::vector<std::int32_t> overXs, overYs;
  // Primitives that come and go between passes.
  bool tickShown = true, boxShown = false, openBoxShown = false;
  // The tick and the label both stand at xs[tick], so moving the tick moves the label too; tick
  // must stay below the trace's length.
  void Draw(Canvas& dc) const {
    dc.pen.ForeColor = colour;
    dc.Polyline(xs.data(), ys.data(), static_cast<int>(xs.size()));
    if (boxShown) dc.Rectangle(300, 30, 340, 90, 0x00FFFF);
    if (openBoxShown) dc.Rectangle(180, 104, 215, 119);
    dc.pen.ForeColor = 0x008000;
    dc.Polyline(overXs.data(), overYs.data(), static_cast<int>(overXs.size()));
    if (tickShown) {
      dc.Line(xs[static_cast<size_t>(tick)], ys[static_cast<size_t>(tick)], xs[static_cast<size_t>(tick)],
              ys[static_cast<size_t>(tick)] - 8);
    }
    // The label starts 3 pixels right of the tick, with an underline at y 18.
    const std::int32_t labelX = xs[static_cast<size_t>(tick)] + 3;
    dc.Print(labelX, 4, label);
    dc.Line(labelX, 18, labelX + 12, 18);
  }
};

// A live pass drawn over the last one must leave exactly the picture that
// clearing to the background and drawing the pass afresh gives, whatever
// changed in between; and clearing
// must bring the background back wherever anything was drawn.
TEST(Controls, LivePassesLeaveThePictureOfAFreshDrawing) {
  testing::EnsureQtApp();
  const QSize size(1300, 120);
  LivePass base;
  // Points are 2 pixels apart, from x 5 to 1203, and y swings 40 around 60, from 20 to 100, so the
  // trace lies within the 1300 by 120 picture.
  for (int i = 0; i < 600; ++i) {
    base.xs.push_back(5 + i * 2);
    base.ys.push_back(60 + static_cast<int>(40 * std::sin(i * 0.05)));
  }
  base.overXs = base.xs;
  // The second trace follows the first one pixel lower, so the two touch everywhere.
  for (const std::int32_t y : base.ys) base.overYs.push_back(y + 1);
  struct Step {
    const char* what;
    void (*change)(LivePass&);
  };
  // The changes accumulate: each step starts from the pass the step before left.
  const Step steps[] = {
      {"first pass", [](LivePass&) {}},
      {"same again", [](LivePass&) {}},
      {"a few points move", [](LivePass& p) { for (int i = 100; i < 110; ++i) p.ys[static_cast<size_t>(i)] += 17; }},
      {"a long stretch moves far", [](LivePass& p) { for (int i = 120; i < 180; ++i) p.ys[static_cast<size_t>(i)] -= 35; }},
      {"a stretch moves out of where its run was", [](LivePass& p) { for (int i = 140; i <= 160; ++i) p.ys[static_cast<size_t>(i)] = 20; }},
      {"the tick moves into that stretch", [](LivePass& p) { p.tick = 150; }},
      {"the tick moves on", [](LivePass& p) { p.tick = 300; }},
      {"the tick goes", [](LivePass& p) { p.tickShown = false; }},
      {"the tick comes back as points move", [](LivePass& p) { p.tickShown = true, p.ys[310] += 12; }},
      {"a box comes between the traces", [](LivePass& p) { p.boxShown = true; }},
      {"the box goes and the tick moves", [](LivePass& p) { p.boxShown = false, p.tick = 160; }},
      {"the box comes as the tick goes", [](LivePass& p) { p.boxShown = true, p.tickShown = false; }},
      {"the tick comes as the box goes", [](LivePass& p) { p.boxShown = false, p.tickShown = true; }},
      {"a point repeats its neighbour", [](LivePass& p) { p.xs[401] = p.xs[400], p.ys[401] = p.ys[400]; }},
      {"one point spikes", [](LivePass& p) { p.ys[420] = 3; }},
      {"the spike goes", [](LivePass& p) { p.ys[420] = p.ys[419]; }},
      {"the label changes", [](LivePass& p) { p.label = "12.5 dB"; }},
      {"the first and last points move", [](LivePass& p) { p.ys.front() -= 30, p.ys.back() += 30; }},
      {"points at run edges move", [](LivePass& p) { p.ys[31] += 9, p.ys[32] -= 9, p.ys[64] += 20; }},
      {"a point at a run's edge moves far down", [](LivePass& p) { p.ys[96] = 114; }},
      {"an open box comes around where it went", [](LivePass& p) { p.openBoxShown = true; }},
      {"the open box goes", [](LivePass& p) { p.openBoxShown = false; }},
      {"points beyond the picture", [](LivePass& p) { p.ys[500] = -400, p.xs[501] = 2000; }},
      {"most points move", [](LivePass& p) { for (auto& y : p.ys) y = 120 - y; }},
      {"the colour changes", [](LivePass& p) { p.colour = 0x0000FF; }},
      {"a shorter trace", [](LivePass& p) { p.xs.resize(300), p.ys.resize(300); }},
      {"a point moves after the trace shortened", [](LivePass& p) { p.ys[150] += 11; }},
  };
  {
    PictureBox pic(nullptr);
    // The box is never shown, so no resize replaces this 1300 by 120 image.
    pic.Image() = QImage(size, QImage::Format_RGB32);
    pic.Image().fill(Qt::white);
    {
      auto dc = pic.Draw();  // a background with a grid line through the trace
      // The pen is kept between passes, so the dashed style is set back to 0; the fresh drawing
      // below uses a default pen, and the live passes must draw with the same one.
      dc->pen.DrawStyle = 2;
      dc->Line(0, 60, size.width(), 60);
      dc->pen.DrawStyle = 0;
    }
    pic.StoreBackground();
    // A copy, so that drawing on the picture cannot change the reference.
    const QImage background = pic.Picture().copy();
    LivePass pass = base;
    for (const Step& s : steps) {
      s.change(pass);
      pic.DrawLive([&pass](Canvas& dc) { pass.Draw(dc); });
      QImage fresh = background.copy();
      {
        // A fresh default pen for each comparison matches the pen that the live passes see.
        PenState pen;
        Canvas dc(fresh, pen);
        pass.Draw(dc);
      }
      // The const Image() is used so that the comparison does not count as drawing; otherwise the
      // next live pass would redraw everything, and partial redraws would go untested.
      EXPECT_TRUE(std::as_const(pic).Image() == fresh) << s.what;
    }
    pic.Cls();
    // After every step, clearing must restore the background wherever any pass drew.
    EXPECT_TRUE(std::as_const(pic).Image() == background);
  }
}

}  // namespace
}  // namespace qv
