#include "graph/marker_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "graph/graph_records.h"
#include "graph/markers_window.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/program_forms.h"
#include "tests/display_setup.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// 101 points from 3 MHz in 29.97 MHz steps; channel 1 active.
class MarkerSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    testing::SetPlanAndChannels(*state, 3e6, 29.97e6, 101, "one", {"S11", "S11", "S11", "S11"});
    Display& d = state->display;
    d.Markers[1].IsActive = kTrue;
    d.Markers[1].Shown = kTrue;
    forms.markersSet().Form_Load();
  }
  void Trace(const std::function<double(int)>& f, const char* format = "LogMag") {
    DisplayChannel& c = state->display.Channels[1];
    c.Format = format;
    for (int i = 1; i <= 101; ++i) c.TraceVal[i] = f(i);
  }
  MarkersSet& w() { return forms.markersSet(); }
  MarkerRec& m(int k) { return state->display.Markers[k]; }

  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// 0 dB at point 50, falling 1 dB per point on both sides.
double Vee(int i) { return -std::abs(i - 50.0); }

TEST_F(MarkerSearchTest, PeakWithBandPutsMarkersOnTheExtremeAndBothEdges) {
  struct Case {
    CheckBox* MarkersSet::*box;
    int lower, upper;
  };
  const Case cases[] = {{&MarkersSet::Check9, 47, 53}, {&MarkersSet::Check10, 44, 56}};
  for (const Case& c : cases) {
    Trace(Vee);
    (w().*c.box)->SetValue(1);
    PeakSearch(forms);
    EXPECT_EQ(m(1).Point, 50);
    EXPECT_EQ(m(2).Point, c.lower);
    EXPECT_EQ(m(3).Point, c.upper);
    EXPECT_EQ(m(2).IsRef, kTrue);
    EXPECT_EQ(m(3).IsActive, kTrue);
    EXPECT_EQ(m(1).IsActive, kFalse);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(m(k).Shown, kTrue) << k;
    EXPECT_EQ(w().Check6->Value(), 1);
    EXPECT_EQ(w().Check5->Value() + w().Check7->Value() + w().Check8->Value(), 0);
    EXPECT_TRUE(w().Option5->Value());
    // The text shows the active marker 3.
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.4f", ((c.upper - 1) * 29.97e6 + 3e6) / 1e6);
    EXPECT_EQ(w().Text1->Text(), expected);
    EXPECT_EQ(state->display.MarkersOn, kTrue);
  }
}

// The walk ends after the first point beyond 1.5 times the offset: a closer
// match further out is never seen.
TEST_F(MarkerSearchTest, WalkStopsPastOneAndAHalfOffsets) {
  Trace([](int i) {
    if (i == 50) return 0.0;
    if (i == 49 || i == 51) return -1.0;
    if (i == 48 || i == 52) return -5.0;  // beyond -4.5: the walk ends here
    return -3.0;                          // exact band level, out of reach
  });
  w().Check9->SetValue(1);
  PeakSearch(forms);
  EXPECT_EQ(m(2).Point, 49);  // -1 and -5 are both 2 dB from -3: the first found stays
  EXPECT_EQ(m(3).Point, 51);
}

TEST_F(MarkerSearchTest, LinMagEdgeIsTheRatioNearestTheBandLevel) {
  // Peak 2.0 at point 50; the ratio falls 0.1 per point.
  auto tent = [](int i) { return 2.0 * std::max(0.05, 1.0 - 0.1 * std::abs(i - 50.0)); };
  Trace(tent, "LinMag");
  w().Check9->SetValue(1);
  PeakSearch(forms);
  EXPECT_EQ(m(1).Point, 50);
  EXPECT_EQ(m(2).Point, 47);  // ratio 0.7, nearest to 0.708
  EXPECT_EQ(m(3).Point, 53);
  Trace(tent, "LinMag");  // the search's redraw converts the trace again
  w().Check10->SetValue(1);
  PeakSearch(forms);
  EXPECT_EQ(m(2).Point, 45);  // ratio 0.5, nearest to 0.501
  EXPECT_EQ(m(3).Point, 55);
}

TEST_F(MarkerSearchTest, PeakAtEitherEndOfTheSweep) {
  Trace([](int i) { return -0.5 * i; });  // peak at point 1
  w().Check9->SetValue(1);
  PeakSearch(forms);
  EXPECT_EQ(m(1).Point, 1);
  EXPECT_EQ(m(2).Point, 0);  // no lower edge: the middle point when drawn
  EXPECT_EQ(m(3).Point, 7);  // -3 dB at point 7

  Trace([](int i) { return -0.5 * (101 - i); });  // peak at point 101
  PeakSearch(forms);
  EXPECT_EQ(m(1).Point, 101);
  EXPECT_EQ(m(2).Point, 95);
  EXPECT_EQ(m(3).Point, 95);  // the lower walk's point
}

TEST_F(MarkerSearchTest, NoBandMovesOnlyTheActiveMarkerAndTiesKeepTheFirst) {
  Trace([](int i) { return (i == 30 || i == 70) ? 5.0 : 0.0; });
  m(1).IsActive = kFalse;
  m(4).IsActive = kTrue;
  w().Check1->SetValue(0);
  PeakSearch(forms);
  EXPECT_EQ(m(4).Point, 30);
  EXPECT_EQ(w().Check1->Value(), 0);  // peak search leaves marker 1's box
  EXPECT_EQ(w().Text1->Text(), "872.1300");

  Trace([](int i) { return (i == 30 || i == 70) ? 5.0 : 0.0; });
  MinSearch(forms);  // the minimum: point 1, and marker 1 always shown
  EXPECT_EQ(m(4).Point, 1);
  EXPECT_EQ(w().Check1->Value(), 1);
  EXPECT_EQ(m(1).Shown, kTrue);
}

TEST_F(MarkerSearchTest, MinimumWithBandFindsTheNotchEdges) {
  auto notch = [](int i) { return -40.0 + std::abs(i - 60.0); };
  Trace(notch);
  w().Check11->SetValue(1);
  MinSearch(forms);
  EXPECT_EQ(m(1).Point, 60);
  EXPECT_EQ(m(2).Point, 57);
  EXPECT_EQ(m(3).Point, 63);
  Trace(notch);
  w().Check12->SetValue(1);
  MinSearch(forms);
  EXPECT_EQ(m(2).Point, 54);
  EXPECT_EQ(m(3).Point, 66);
}

TEST_F(MarkerSearchTest, SmithSearchesTheMagnitudeAndDropsTheBand) {
  DisplayChannel& c = state->display.Channels[1];
  c.Format = "Smith";
  for (int i = 1; i <= 101; ++i) {
    c.TraceVal[i] = 0.1;
    c.TraceIm[i] = i == 20 ? -0.9 : 0.1;
  }
  w().Check9->SetValue(1);
  PeakSearch(forms);
  EXPECT_EQ(m(1).Point, 20);
  EXPECT_EQ(w().Check9->Value(), 0);
  EXPECT_EQ(w().PeakBand3dB, kFalse);
}

TEST_F(MarkerSearchTest, SearchThatCannotRunStopsWithoutHarm) {
  Trace(Vee);
  m(1).IsActive = kFalse;  // no active marker, no band
  m(1).Point = 7;
  PeakSearch(forms);
  EXPECT_EQ(m(1).Point, 0);  // taken from the graph before the search stopped

  Trace([](int) { return 0.0; }, "LinMag");  // zero extreme
  w().Check9->SetValue(1);
  PeakSearch(forms);
  EXPECT_EQ(m(1).Point, 1);

  state->display.Channels[1].IsActive = kFalse;  // no active channel
  PeakSearch(forms);
}

}  // namespace
}  // namespace qv
