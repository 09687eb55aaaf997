#include "platform/controls.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/point_changes.h"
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

// The tiles a set holds, as (column, row) pairs, read back through its runs.
std::set<std::pair<int, int>> TilesOf(const TileSet& t) {
  std::set<std::pair<int, int>> out;
  t.ForEachRun([&](const QRect& r) {
    for (int x = r.left(); x <= r.right(); x += TileSet::kTile) out.insert({x / TileSet::kTile, r.top() / TileSet::kTile});
  });
  return out;
}

// Runs must give back exactly the tiles added, also where a run crosses from
// one word of tiles to the next (pictures wider than 1024 pixels), and a
// rectangle meets the set only where it touches one of them.
TEST(TileSetTest, RunsAndMeetsGiveBackExactlyTheTilesAdded) {
  struct Case {
    const char* what;
    QSize size;
    std::vector<QRect> added;
    std::set<std::pair<int, int>> tiles;
  };
  const Case cases[] = {
      {"one pixel", {100, 50}, {QRect(17, 33, 1, 1)}, {{1, 2}}},
      {"partly outside", {100, 50}, {QRect(-10, -10, 20, 12)}, {{0, 0}}},
      {"wholly outside", {100, 50}, {QRect(200, 10, 5, 5)}, {}},
      {"two apart in a row", {200, 20}, {QRect(0, 0, 1, 1), QRect(100, 0, 1, 1)}, {{0, 0}, {6, 0}}},
      {"across a word of tiles", {2100, 20}, {QRect(1000, 5, 100, 1)}, {{62, 0}, {63, 0}, {64, 0}, {65, 0}, {66, 0}, {67, 0}, {68, 0}}},
      {"ending on a word boundary", {2100, 20}, {QRect(1008, 0, 16, 1), QRect(1040, 0, 1, 1)}, {{63, 0}, {65, 0}}},
      {"in the last, partial tile", {2100, 37}, {QRect(2099, 36, 1, 1)}, {{131, 2}}},
  };
  for (const Case& c : cases) {
    TileSet t;
    t.Reset(c.size);
    for (const QRect& r : c.added) t.Add(r);
    EXPECT_EQ(TilesOf(t), c.tiles) << c.what;
    EXPECT_EQ(t.Empty(), c.tiles.empty()) << c.what;
    for (const auto& [col, row] : c.tiles) {
      EXPECT_TRUE(t.Meets(QRect(col * TileSet::kTile + 3, row * TileSet::kTile + 3, 1, 1))) << c.what;
    }
    // A pixel in no tile of the set does not meet it.
    for (int col = 0; col * TileSet::kTile < c.size.width(); col += 7) {
      if (c.tiles.count({col, 0})) continue;
      EXPECT_FALSE(t.Meets(QRect(col * TileSet::kTile, 0, 1, 1))) << c.what << " column " << col;
    }
    // Every run lies within the picture.
    t.ForEachRun([&](const QRect& r) { EXPECT_TRUE(QRect(QPoint(0, 0), c.size).contains(r)) << c.what; });
  }
}

// However many rectangles go in and however they are joined, the set covers
// every pixel of them within the picture and nothing outside it, and meets
// exactly what touches what it covers.
TEST(RectSetTest, CoversWhatWasAddedWithinThePicture) {
  const QSize size(300, 200);
  std::uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (const int count : {1, 3, 16, 17, 60}) {
    RectSet set;
    set.Reset(size);
    EXPECT_TRUE(set.Empty());
    QImage added(size, QImage::Format_Mono), covered(size, QImage::Format_Mono);
    added.fill(0), covered.fill(0);
    for (int k = 0; k < count; ++k) {
      const QRect r(next(340) - 20, next(240) - 20, 1 + next(40), 1 + next(30));
      set.Add(r);
      for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
          if (added.rect().contains(x, y)) added.setPixel(x, y, 1);
        }
      }
    }
    set.ForEach([&](const QRect& r) {
      EXPECT_TRUE(added.rect().contains(r)) << count;
      for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) covered.setPixel(x, y, 1);
      }
    });
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        if (added.pixelIndex(x, y)) {
          ASSERT_TRUE(covered.pixelIndex(x, y)) << count << " at " << x << "," << y;
        }
        EXPECT_EQ(set.Meets(QRect(x, y, 1, 1)), covered.pixelIndex(x, y) == 1) << count << " at " << x << "," << y;
      }
    }
    EXPECT_FALSE(set.Meets(QRect(-5, -5, 3, 3)));
    set.Clear();
    EXPECT_TRUE(set.Empty());
    EXPECT_FALSE(set.Meets(QRect(0, 0, 300, 200)));
  }
}

// One pass of a live layer: a trace, a tick at the sweep's point, a label.
struct LivePass {
  std::vector<std::int32_t> xs, ys;
  std::int32_t colour = 0x800000;
  int tick = 0;
  std::string label = "1";
  const PointChanges* log = nullptr;  // the writes to xs/ys, when they are logged
  // A second, still trace drawn over the first, a pixel lower: what a
  // partial redraw draws again must not cover it where nothing changed.
  std::vector<std::int32_t> overXs, overYs;
  // Primitives that come and go between passes.
  bool tickShown = true, boxShown = false, openBoxShown = false;
  void Draw(Canvas& dc) const {
    dc.pen.ForeColor = colour;
    dc.Polyline(xs.data(), ys.data(), static_cast<int>(xs.size()), log);
    if (boxShown) dc.Rectangle(300, 30, 340, 90, 0x00FFFF);
    if (openBoxShown) dc.Rectangle(180, 104, 215, 119);
    dc.pen.ForeColor = 0x008000;
    dc.Polyline(overXs.data(), overYs.data(), static_cast<int>(overXs.size()));
    if (tickShown) {
      dc.Line(xs[static_cast<size_t>(tick)], ys[static_cast<size_t>(tick)], xs[static_cast<size_t>(tick)],
              ys[static_cast<size_t>(tick)] - 8);
    }
    // The label as a drawer that keeps what it recorded while the label and
    // its place stay the same.
    const std::int32_t labelX = xs[static_cast<size_t>(tick)] + 3;
    if (dc.Recording() && kept && keptLabel == label && keptX == labelX) {
      dc.AppendGroup(kept);
      return;
    }
    const size_t first = dc.RecordedCount();
    dc.Print(labelX, 4, label);
    dc.Line(labelX, 18, labelX + 12, 18);
    if (dc.Recording()) kept = dc.GroupSince(first), keptLabel = label, keptX = labelX;
  }
  mutable std::shared_ptr<const CanvasGroup> kept;
  mutable std::string keptLabel;
  mutable std::int32_t keptX = 0;
};

// A live pass drawn over the last one must leave exactly the picture that
// clearing to the background and drawing the pass afresh gives, whatever
// changed in between, with the trace's writes logged or not; and clearing
// must bring the background back wherever anything was drawn.
TEST(Controls, LivePassesLeaveThePictureOfAFreshDrawing) {
  testing::EnsureQtApp();
  const QSize size(1300, 120);  // wider than one word of tiles
  LivePass base;
  for (int i = 0; i < 600; ++i) {
    base.xs.push_back(5 + i * 2);
    base.ys.push_back(60 + static_cast<int>(40 * std::sin(i * 0.05)));
  }
  base.overXs = base.xs;
  for (const std::int32_t y : base.ys) base.overYs.push_back(y + 1);
  struct Step {
    const char* what;
    void (*change)(LivePass&);
  };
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
      {"drawn elsewhere more often than the log keeps, then moved",
       [](LivePass& p) {
         QImage other(10, 10, QImage::Format_RGB32);
         for (int k = 0; k < 12; ++k) {
           std::vector<CanvasOp> ops;
           PenState pen;
           Canvas rec(other, pen, &ops);
           p.Draw(rec);
         }
         p.ys[250] += 25;
       }},
      {"most points move", [](LivePass& p) { for (auto& y : p.ys) y = 120 - y; }},
      {"the colour changes", [](LivePass& p) { p.colour = 0x0000FF; }},
      {"a shorter trace", [](LivePass& p) { p.xs.resize(300), p.ys.resize(300); }},
      {"a point moves after the trace shortened", [](LivePass& p) { p.ys[150] += 11; }},
  };
  for (const bool logged : {false, true}) {
    PictureBox pic(nullptr);
    pic.Image() = QImage(size, QImage::Format_RGB32);
    pic.Image().fill(Qt::white);
    {
      auto dc = pic.Draw();  // a background with a grid line through the trace
      dc->pen.DrawStyle = 2;
      dc->Line(0, 60, size.width(), 60);
      dc->pen.DrawStyle = 0;
    }
    pic.StoreBackground();
    const QImage background = pic.Picture().copy();
    PointChanges log;
    LivePass pass = base;
    pass.log = logged ? &log : nullptr;
    for (const Step& s : steps) {
      const LivePass before = pass;
      s.change(pass);
      // The owner of the arrays logs each point it writes.
      for (size_t i = 0; i < pass.xs.size(); ++i) {
        if (i >= before.xs.size() || pass.xs[i] != before.xs[i] || pass.ys[i] != before.ys[i]) {
          log.Changed(static_cast<int>(i));
        }
      }
      pic.DrawLive([&pass](Canvas& dc) { pass.Draw(dc); });
      QImage fresh = background.copy();
      {
        PenState pen;
        Canvas dc(fresh, pen);
        pass.Draw(dc);
      }
      EXPECT_TRUE(std::as_const(pic).Image() == fresh) << s.what << (logged ? " (logged)" : "");
    }
    pic.Cls();
    EXPECT_TRUE(std::as_const(pic).Image() == background);
  }
}

// The log tells the points written since any of its last few marks, and
// says it cannot tell for older marks, after a wholesale change, or for a
// copy of the arrays.
TEST(PointChangesTest, TellsWhatWasWrittenSinceAMarkOrThatItCannot) {
  PointChanges log;
  int first = 0, last = 0;
  EXPECT_FALSE(log.Since(0, first, last));
  const std::uint64_t a = log.Mark();
  ASSERT_TRUE(log.Since(a, first, last));
  EXPECT_GT(first, last);  // nothing yet
  log.Changed(7);
  const std::uint64_t b = log.Mark();
  log.Changed(3, 4);
  ASSERT_TRUE(log.Since(a, first, last));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 7);
  ASSERT_TRUE(log.Since(b, first, last));
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 4);
  EXPECT_FALSE(log.Since(b + 5, first, last));  // a mark it never gave

  for (int k = 0; k < 20; ++k) log.Mark();
  EXPECT_FALSE(log.Since(a, first, last));
  const std::uint64_t c = log.Mark();
  EXPECT_TRUE(log.Since(c, first, last));
  log.ChangedAll();
  EXPECT_FALSE(log.Since(c, first, last));
  const std::uint64_t d = log.Mark();
  EXPECT_TRUE(log.Since(d, first, last));

  const PointChanges copy = log;
  EXPECT_NE(copy.Id(), log.Id());
  PointChanges assigned;
  const std::uint64_t e = assigned.Mark();
  assigned = log;
  EXPECT_FALSE(assigned.Since(e, first, last));
}

}  // namespace
}  // namespace qv
