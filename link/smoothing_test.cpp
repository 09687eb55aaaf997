#include "link/smoothing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/display_format.h"

namespace qv {
namespace {

struct Recorder : Frontend {
  struct Store {
    int point, graph, slot;
    double value, im;
  };
  std::vector<Store> stores;
  bool smoothOn = true;
  void StoreTracePoint(int point, int graph, int slot, double value, double im) override {
    stores.push_back({point, graph, slot, value, im});
  }
  bool SmoothOnSelected() const override { return smoothOn; }
};

TEST(Smoothing, Aperture) {
  struct Case {
    int percent, points, aperture;
  };
  const Case cases[] = {
      {1, 1024, 9},   // 10, made odd
      {5, 1024, 51},
      {10, 1024, 101},  // 102, made odd
      {5, 51, 2},     // even but not above 3: kept
      {5, 101, 5},
      {1, 101, 1},
      {0, 1024, 1},   // raised to 1
      {4, 100, 3},    // 4 -> 3
      {6, 100, 5},    // 6 -> 5
      {3, 101, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SmoothAperture(c.percent, c.points), c.aperture) << c.percent << "% of " << c.points;
}

// Smoothing through the display conversion of a "Real" channel, so that
// TraceVal holds exactly what is fed.
struct Rig {
  std::unique_ptr<State> st = std::make_unique<State>();
  std::unique_ptr<DisplayConverter> conv = std::make_unique<DisplayConverter>();
  Recorder fe;

  Rig(int points, int percent) {
    st->settings.NumPoints = static_cast<std::int16_t>(points);
    st->settings.SmoothPercent = static_cast<std::int16_t>(percent);
    st->settings.StartFreq = 1e6;
    st->settings.FreqStep = 1e6;
    st->display.ChannelLayout = "three-four";
    st->display.DisplayMode = "Data";
    DisplayChannel& ch = st->display.Channels[4];
    ch.Param = "S21";
    ch.Format = "Real";
    ch.Units = "U";
  }
  void Feed(int point, double re) { conv->StorePointAllChannels(*st, fe, re, 0, point, "S21", 0); }
  const DisplayChannel& Ch() const { return st->display.Channels[4]; }
};

double V(int k) { return double(k) * k; }  // a curved trace, so weights matter

TEST(Smoothing, TaperedWindowLagsHalfAnAperture) {
  // 101 points at 5 %: aperture 5, half 2, weights 0.2 1 1 1 0.2 (total 3.4).
  Rig rig(101, 5);
  for (int p = 1; p <= 4; ++p) rig.Feed(p, V(p));
  EXPECT_TRUE(rig.fe.stores.empty()) << "no complete window yet";

  rig.Feed(5, V(5));
  const double first = (0.2 * V(1) + V(2) + V(3) + V(4) + 0.2 * V(5)) / 3.4;
  ASSERT_EQ(rig.fe.stores.size(), 3u);
  const int order[] = {3, 1, 2};  // the smoothed point, then the lead-in copies
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.fe.stores[i].point, order[i]);
    EXPECT_EQ(rig.fe.stores[i].graph, 3);
    EXPECT_EQ(rig.fe.stores[i].slot, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(rig.fe.stores[i].value), static_cast<float>(first));
    EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[order[i]], static_cast<float>(first));
  }

  for (int p = 6; p <= 100; ++p) rig.Feed(p, V(p));
  EXPECT_EQ(rig.fe.stores.back().point, 98);
  EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[50], static_cast<float>((0.2 * V(48) + V(49) + V(50) + V(51) + 0.2 * V(52)) / 3.4));

  rig.fe.stores.clear();
  rig.Feed(101, V(101));
  const double last = (0.2 * V(97) + V(98) + V(99) + V(100) + 0.2 * V(101)) / 3.4;
  ASSERT_EQ(rig.fe.stores.size(), 3u);
  const int tail[] = {99, 100, 101};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rig.fe.stores[i].point, tail[i]);
    EXPECT_FLOAT_EQ(static_cast<float>(rig.fe.stores[i].value), static_cast<float>(last));
  }
  // The formatted trace itself is left as measured.
  EXPECT_EQ(rig.Ch().TraceVal[50], V(50));
}

TEST(Smoothing, SmallAperturesAndWhenItApplies) {
  // Aperture 1 (1 % of 101): every point stored as it is, at once.
  {
    Rig rig(101, 1);
    for (int p = 1; p <= 101; ++p) {
      rig.Feed(p, V(p));
      ASSERT_EQ(rig.fe.stores.back().point, p);
      EXPECT_EQ(rig.fe.stores.back().value, V(p));
    }
    EXPECT_EQ(rig.fe.stores.size(), 101u);
  }
  // Aperture 2 (5 % of 51): plain mean of two, one point behind; the last
  // point repeats the one before it.
  {
    Rig rig(51, 5);
    rig.Feed(1, V(1));
    EXPECT_TRUE(rig.fe.stores.empty());
    for (int p = 2; p <= 51; ++p) rig.Feed(p, V(p));
    EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[1], static_cast<float>((V(1) + V(2)) / 2));
    EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[30], static_cast<float>((V(30) + V(31)) / 2));
    EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[51], rig.Ch().SmoothVal[50]);
    EXPECT_EQ(rig.fe.stores.back().point, 51);
  }
  // Aperture 9 (1 % of 1024): weights 0.2, 7/15, 11/15, 1, 1, 1, 11/15, 7/15, 0.2.
  {
    Rig rig(1024, 1);
    for (int p = 1; p <= 9; ++p) rig.Feed(p, V(p));
    const double w[] = {0.2, 7.0 / 15, 11.0 / 15, 1, 1, 1, 11.0 / 15, 7.0 / 15, 0.2};
    double sum = 0, total = 0;
    for (int j = 0; j < 9; ++j) sum += w[j] * V(j + 1), total += w[j];
    EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[5], static_cast<float>(sum / total));
    EXPECT_FLOAT_EQ(rig.Ch().SmoothVal[1], rig.Ch().SmoothVal[5]);
  }
  // Not selected, or 0 %: each point goes straight to the graph.
  for (auto [selected, percent] : {std::pair{false, 5}, std::pair{true, 0}}) {
    Rig rig(101, percent);
    rig.fe.smoothOn = selected;
    rig.Feed(1, 0.7);
    ASSERT_EQ(rig.fe.stores.size(), 1u);
    EXPECT_EQ(rig.fe.stores[0].value, 0.7);
  }
  // "Smith" is never smoothed.
  {
    Rig rig(101, 5);
    rig.st->display.Channels[4].Param = "S22";
    rig.st->display.Channels[4].Format = "Smith";
    rig.conv->StorePointAllChannels(*rig.st, rig.fe, 0.1, 0.2, 1, "S22", 0);
    ASSERT_EQ(rig.fe.stores.size(), 1u);
    EXPECT_EQ(rig.fe.stores[0].im, 0.2);
  }
}

}  // namespace
}  // namespace qv
