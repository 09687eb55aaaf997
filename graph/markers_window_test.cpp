/*
 * Checks the markers window against ProgramForms built on a freshly defaulted State. It covers
 * captions and tips, the Ref and band box pairings, Apply's snapping of typed positions to sweep
 * points, and Form_Load's filling from the marker table and the graph markers. The fixture makes a
 * new State and forms for each test, so window state such as the band flags does not carry over.
 */
#include "graph/markers_window.h"

#include <gtest/gtest.h>

#include <QSignalBlocker>
#include <memory>

#include "graph/graph_records.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/program_forms.h"
#include "tests/display_setup.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// 101 points from 3 MHz to 3000 MHz, channel 1 active in "LogMag".
class MarkersWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    testing::SetPlanAndChannels(*state, 3e6, 29.97e6, 101, "one", {"S11", "S11", "S11", "S11"});
    // Time-domain points run from -1 ns in 0.25 ns steps, so point p sits at -1 + (p - 1) x 0.25
    // ns.
    state->settings.TdT1 = -1;
    state->settings.TdStep = 0.25;
    Display& d = state->display;
    d.MarkersOn = kTrue;
  }
  MarkersSet& w() { return forms.markersSet(); }
  Display& d() { return state->display; }

  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(MarkersWindowTest, CaptionsAndTips) {
  EXPECT_EQ(w().Caption(), "Markers Set Up");
  EXPECT_EQ(w().Check3->text(), "Marker 3");
  EXPECT_EQ(w().Check7->text(), "Ref");
  EXPECT_EQ(w().Check7->toolTip(), "Check to make marker 3 the reference marker and enable delta marker");
  EXPECT_EQ(w().Option6->toolTip(), "Check to make marker 4 the active marker");
  EXPECT_EQ(w().Text1->toolTip(), "Enter freq (or time) where active marker will be placed");
  EXPECT_EQ(w().Check10->toolTip(), "Check to place MKs 2 & 3 on -6 dB bandwidth");
  EXPECT_EQ(w().Command4->toolTip(), "Click to place marker at minimum");
  EXPECT_EQ(w().Label1->Caption(), "Active channel search");
}

TEST_F(MarkersWindowTest, RefBoxesExcludeEachOtherExceptWhileLoading) {
  w().Check5->SetValue(1);
  // Ticking Check7 (Ref of marker 3) unticks Check5; unticking Check7 afterwards leaves no
  // reference at all.
  w().Check7->SetValue(1);
  EXPECT_EQ(w().Check5->Value(), 0);
  EXPECT_EQ(w().Check7->Value(), 1);
  w().Check7->SetValue(0);
  EXPECT_EQ(w().Check5->Value() + w().Check6->Value() + w().Check7->Value() + w().Check8->Value(), 0);

  // Filling from a table with two references keeps both ticked.
  d().Markers[2].IsRef = kTrue;
  d().Markers[4].IsRef = kTrue;
  // Form_Load sets LoadingControls, so the exclusion handler skips these ticks.
  w().Form_Load();
  EXPECT_EQ(w().Check6->Value(), 1);
  EXPECT_EQ(w().Check8->Value(), 1);
}

TEST_F(MarkersWindowTest, BandBoxesPairUpAndAreRemembered) {
  w().Check9->SetValue(1);
  // Ticking the 6 dB box unticks the 3 dB one and moves the flag over to the 6 dB box.
  w().Check10->SetValue(1);
  EXPECT_EQ(w().Check9->Value(), 0);
  EXPECT_EQ(w().PeakBand3dB, kFalse);
  EXPECT_EQ(w().PeakBand6dB, kTrue);
  w().Check10->SetValue(0);
  EXPECT_EQ(w().PeakBand6dB, kFalse);
  EXPECT_EQ(w().Check9->Value(), 0);

  w().Check11->SetValue(1);
  w().Check12->SetValue(1);
  EXPECT_EQ(w().Check11->Value(), 0);
  EXPECT_EQ(w().MinBand3dB, kFalse);
  EXPECT_EQ(w().MinBand6dB, kTrue);

  // Exit and open again: still "-6 dB band"-free and "+6 dB band" ticked.
  w().Check10->SetValue(1);
  w().ShowModeless();
  // Exit hides the window and marks it unloaded, so the next showing runs Form_Load.
  w().Command1->Press();
  EXPECT_FALSE(w().isVisible());
  {
    QSignalBlocker quiet(w().Check10);  // unticked, as a freshly made window shows it
    w().Check10->setChecked(false);
  }
  // Refilled from the remembered flags, Check10 is ticked again even though it was unticked with
  // its handler blocked.
  w().ShowModeless();
  EXPECT_EQ(w().Check10->Value(), 1);
  EXPECT_EQ(w().Check12->Value(), 1);
  w().Form_Load();
  EXPECT_EQ(w().Check10->Value(), 1);
  EXPECT_EQ(w().PeakBand6dB, kTrue);
  w().hide();
}

TEST_F(MarkersWindowTest, ApplyPlacesTheActiveMarkerOnTheNearestPoint) {
  struct Case {
    const char* typed;
    std::int16_t point;
    const char* shown;
  };
  // With the fixture's 3 MHz start and 29.97 MHz step: 1234.5 gives x 41.09, point 42; 18 gives x
  // 0.5005, rounded up to point 2 at 32.97 MHz; 3.0001 stays on point 1; -1e9 and 99999 clamp to
  // points 1 and 101; "abc" ends on point 1.
  const Case cases[] = {{"1234.5", 42, "1231.7700"}, {"-1e9", 1, "3.0000"},     {"99999", 101, "3000.0000"},
                        {"abc", 1, "3.0000"},        {"3.0001", 1, "3.0000"},  {"18", 2, "32.9700"}};
  w().Form_Load();
  // Marker 2 is the active marker in every case.
  w().Option4->SetValue(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    w().Text1->SetText(c.typed);
    w().Command2->Press();
    EXPECT_EQ(d().Markers[2].Point, c.point);
    EXPECT_EQ(d().Markers[2].IsActive, kTrue);
    EXPECT_EQ(w().Text1->Text(), c.shown);
    // The graph marker goes there at once.
    EXPECT_EQ(forms.graph().GraphMarkers(0, 1).Point, c.point);
  }
  // Apply clears IsActive on every marker other than the active one.
  EXPECT_EQ(d().Markers[1].IsActive, kFalse);
}

TEST_F(MarkersWindowTest, ApplyShowsTheActiveMarkerAndNeverAsReference) {
  w().Form_Load();
  // Marker 3 is unticked and made the reference, then made active; Apply must reverse both.
  w().Check3->SetValue(0);
  w().Check7->SetValue(1);
  w().Check1->SetValue(1);
  w().Option5->SetValue(true);
  w().Command2->Press();
  EXPECT_EQ(w().Check3->Value(), 1);
  EXPECT_EQ(w().Check7->Value(), 0);
  EXPECT_EQ(d().Markers[3].Shown, kTrue);
  EXPECT_EQ(d().Markers[3].IsRef, kFalse);
  EXPECT_EQ(d().Markers[1].Shown, kTrue);
  EXPECT_EQ(d().Markers[2].Shown, kFalse);
}

TEST_F(MarkersWindowTest, ApplyWithMarkersOffClearsEveryShownFlag) {
  w().Form_Load();
  for (CheckBox* c : {w().Check1, w().Check2, w().Check3, w().Check4}) c->SetValue(1);
  // Every shown box is ticked, then markers are set off.
  w().Option2->SetValue(true);
  w().Command2->Press();
  EXPECT_EQ(d().MarkersOn, kFalse);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(d().Markers[k].Shown, kFalse) << k;
}

TEST_F(MarkersWindowTest, FormLoadShowsTheActiveMarkerFromTheGraph) {
  d().Markers[2].IsActive = kTrue;
  d().Markers[2].Shown = kTrue;
  d().Markers[3].Shown = kFalse;
  // Graph 0, index 1 is marker 2 on channel 1, the active channel; point 11 is 3 + 10 x 29.97 =
  // 302.7 MHz.
  forms.graph().GraphMarkers(0, 1).Point = 11;
  // The table overwrites this tick, because marker 3 is not shown there.
  w().Check3->SetValue(1);
  w().Form_Load();
  EXPECT_TRUE(w().Option4->Value());
  EXPECT_EQ(d().Markers[2].Point, 11);
  EXPECT_EQ(w().Text1->Text(), "302.7000");
  EXPECT_EQ(w().Check2->Value(), 1);
  EXPECT_EQ(w().Check3->Value(), 0);
  EXPECT_TRUE(w().Option1->Value());
  EXPECT_TRUE(w().Option13->Value());
  EXPECT_FALSE(w().Option14->isEnabled());
}

TEST_F(MarkersWindowTest, TimeDomainChannelShowsNanoseconds) {
  // One active channel in "TD" switches the window to nanoseconds.
  d().Channels[1].Format = "TD";
  forms.graph().GraphMarkers(0, 0).Point = 9;
  w().Form_Load();
  // Marker 2 is selected first, so that selecting marker 1 is a change and its handler reads graph
  // point 9.
  w().Option4->SetValue(true);
  w().Option3->SetValue(true);
  EXPECT_EQ(w().Text1->Text(), "1.000");  // -1 + 8 x 0.25
  EXPECT_TRUE(w().Option14->Value());
  EXPECT_FALSE(w().Option13->isEnabled());
  // Apply in ns.
  w().Text1->SetText("2.1");
  w().Command2->Press();
  EXPECT_EQ(d().Markers[1].Point, 13);  // (2.1 + 1) / 0.25 = 12.4 -> 13th point
  EXPECT_EQ(w().Text1->Text(), "2.000");
}

// Opened for the first time without anyone having filled it: the window
// shows the marker table and the first Apply works in the sweep's MHz.
TEST_F(MarkersWindowTest, FirstOpeningShowsTheTableAndAppliesInMegahertz) {
  // Form_Load is not called here: the first ShowModeless finds unloaded_ set and fills the window
  // itself.
  d().Markers[2].IsActive = kTrue;
  d().Markers[2].Shown = kTrue;
  d().Markers[4].Shown = kTrue;
  d().Markers[4].IsRef = kTrue;
  forms.graph().GraphMarkers(0, 1).Point = 11;
  w().ShowModeless();
  EXPECT_TRUE(w().Option1->Value());
  EXPECT_TRUE(w().Option4->Value());
  EXPECT_EQ(w().Check2->Value(), 1);
  // Marker 4's IsRef ticks Check8.
  EXPECT_EQ(w().Check8->Value(), 1);
  EXPECT_EQ(w().Text1->Text(), "302.7000");
  EXPECT_TRUE(w().Option13->Value());
  EXPECT_FALSE(w().Option14->isEnabled());

  w().Text1->SetText("1234.5");
  w().Command2->Press();
  EXPECT_EQ(d().Markers[2].Point, 42);
  // Snapped as in the Apply cases: point 42 is 3 + 41 x 29.97 = 1231.77 MHz.
  EXPECT_EQ(w().Text1->Text(), "1231.7700");
  w().hide();
}

}  // namespace
}  // namespace qv
