/*
 * Tests the graph mouse routines, the right-press marker adjust window (AdjMarkers) and the main
 * window's forwarding of mouse events. Layout() writes fixed graph records: 500 by 400 pixel boxes
 * at Left 100 and Top 50, 101 points from 3 MHz in 3 MHz steps, with graphs 0 and 2 displayed.
 * Place() sets one graph marker's state, hit position and point. Tests call Layout() again after
 * steps that may redraw and rewrite the records.
 */
#include "graph/mouse.h"

#include <gtest/gtest.h>

#include <memory>

#include "graph/graph_records.h"
#include "graph/graph_windows.h"
#include "graph/marker_adjust.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/display_setup.h"
#include "tests/qt_app.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"

namespace qv {
namespace {

// Graph 0 (channel 1, active) and graph 2 (channel 3) displayed; boxes of
// 500 x 400 pixels; 101 points from 3 MHz in 3 MHz steps.
class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    testing::SetPlanAndChannels(*state, 3e6, 3e6, 101, "all", {"S11", "S21", "S12", "S22"});
    forms.form1().PicGraph->resize(800, 600);
    Layout();
  }
  // What a full redraw would have left in the records.
  void Layout() {
    Graph& gr = forms.graph();
    for (int g = 0; g <= 3; ++g) {
      GraphSetupRec& r = gr.GraphSetup[g];
      r.Left = 100, r.Right = 600, r.Top = 50, r.Bottom = 450;
      r.NumPoints = 101, r.XStart = 3e6, r.XStep = 3e6;
      r.Displayed = ToFlag(g == 0 || g == 2);
      r.IsActive = ToFlag(g == 0);
      r.Polar = kFalse;
    }
    gr.PlotPointCount = 101;
  }
  GraphMarkerRec& mk(int g, int m) { return forms.graph().GraphMarkers(g, m); }
  // PixelX and LabelY are the spot the press routines test against; the point defaults to 10.
  void Place(int g, int m, int state, int x, int labelY, int point = 10) {
    mk(g, m).State = static_cast<std::int16_t>(state);
    mk(g, m).PixelX = x;
    mk(g, m).LabelY = labelY;
    mk(g, m).Point = static_cast<std::int16_t>(point);
  }

  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(MouseTest, LeftPressPicksAMarkerWithinNinePixels) {
  Place(0, 1, 1, 200, 100);
  struct Case {
    int x, y;
    int picked;
  };
  // The reach is strictly under 10 pixels each way: 209 and 191 hit, 210 and 190 miss, and the
  // same holds in y.
  const Case cases[] = {{209, 100, 2}, {191, 109, 2}, {200, 91, 2}, {210, 100, 0},
                        {190, 100, 0}, {200, 110, 0}, {200, 90, 0}};
  for (const Case& c : cases) {
    SelectGraphAtPoint(forms, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
    EXPECT_EQ(forms.graph().MarkerDragActive, c.picked) << c.x << "," << c.y;
  }
  // Channel 1 was already active, so the caption stays.
  EXPECT_EQ(forms.markersSet().Label2->Caption(), "Ch 1, measuring S11");
}

TEST_F(MouseTest, FixedReferenceIsNotPickedAndTheLastHitWins) {
  // A state 4 marker, the fixed reference, is not picked even on its exact spot.
  Place(0, 0, 4, 200, 100);
  SelectGraphAtPoint(forms, 200, 100);
  EXPECT_EQ(forms.graph().MarkerDragActive, 0);

  Place(0, 1, 2, 202, 100);
  // Both markers are within reach; marker index 3 comes later in the scan and wins.
  Place(0, 3, 3, 198, 102);
  SelectGraphAtPoint(forms, 200, 100);
  EXPECT_EQ(forms.graph().MarkerDragActive, 4);
  EXPECT_EQ(forms.graph().DragGraph, 1);
  EXPECT_EQ(forms.graph().LastMouseCoord, 200);
}

TEST_F(MouseTest, PressOnAnotherChannelsMarkerMakesItActive) {
  state->settings.S12RefLength = 0.0125f;
  state->settings.S12RefDelay = 4.2e-11f;
  // Graph 2 shows channel 3, which measures S12, so the S12 reference plane is loaded.
  Place(2, 0, 1, 300, 200);
  SelectGraphAtPoint(forms, 301, 199);
  const Display& d = state->display;
  EXPECT_EQ(d.ActiveChannel, 3);
  for (int c = 1; c <= 4; ++c) EXPECT_EQ(d.Channels[c].IsActive, ToFlag(c == 3)) << c;
  EXPECT_EQ(forms.enhancePara().ListRefPlaneInput->ListIndex(), 1);
  EXPECT_EQ(forms.enhancePara().TimeInput->Text(), "12.500");
  EXPECT_EQ(state->settings.RefPlaneLength, 0.0125f);
  EXPECT_EQ(state->settings.RefPlaneDelay, 4.2e-11f);
  // The list index is the channel number minus one.
  EXPECT_EQ(forms.displayPara().ActChSel->ListIndex(), 2);
  EXPECT_EQ(forms.enhancePara().Label4->Caption(), "Ch 3, measuring S12");
  EXPECT_EQ(forms.markersSet().Label2->Caption(), "Ch 3, measuring S12");
  EXPECT_EQ(forms.graph().MarkerDragActive, 1);  // the drag stays armed
}

TEST_F(MouseTest, DragOnARectangularGraphFollowsThePointerOnEveryGraph) {
  Place(0, 2, 1, 200, 100);
  SelectGraphAtPoint(forms, 200, 100);
  // Restores the records in case the channel switch redrew.
  Layout();
  struct Case {
    int x;
    int point;
  };
  // Five pixels per point from x = 100.
  const Case cases[] = {{300, 41}, {302, 41}, {303, 42}, {100, 1}, {0, 1}, {1000, 101}, {600, 101}};
  for (const Case& c : cases) {
    DragMarker(forms, static_cast<std::int16_t>(c.x), 0);
    for (int g = 0; g <= 3; ++g) EXPECT_EQ(mk(g, 2).Point, c.point) << c.x << " graph " << g;
  }
  // A lower plot count lowers the clamp, so x 1000 now ends on 80.
  forms.graph().PlotPointCount = 80;
  DragMarker(forms, 1000, 0);
  EXPECT_EQ(mk(0, 2).Point, 80);

  EndMarkerDrag(forms);
  // After EndMarkerDrag a move changes nothing and DragGraph is 0.
  DragMarker(forms, 300, 0);
  EXPECT_EQ(mk(0, 2).Point, 80);
  EXPECT_EQ(forms.graph().DragGraph, 0);
}

TEST_F(MouseTest, DragOnASmithChartCountsHorizontalMotionOnly) {
  // Four pixels per point: box height 400 over 100 steps.
  Graph& gr = forms.graph();
  gr.GraphSetup[0].Polar = kTrue;
  Place(0, 0, 1, 200, 100, 10);
  // Arms the drag directly, without a press.
  gr.MarkerDragActive = 1, gr.DragGraph = 1, gr.LastMouseCoord = 200;
  // 8 pixels right at 4 per point gives 10 + 2 = 12, and the y of 300 is ignored; 4 more pixels
  // give 13, and moving back to 200 gives 10.
  DragMarker(forms, 208, 300);
  EXPECT_EQ(mk(0, 0).Point, 12);
  DragMarker(forms, 212, 0);
  EXPECT_EQ(mk(0, 0).Point, 13);
  DragMarker(forms, 200, 0);
  EXPECT_EQ(mk(0, 0).Point, 10);
  EXPECT_EQ(gr.LastMouseCoord, 200);
}

class AdjustTest : public MouseTest {
 protected:
  void Open(float x, float y) { OpenAdjustMarkers(forms, x, y); }
  AdjMarkers& w() { return forms.adjMarkers(); }
};

TEST_F(AdjustTest, RightPressNeedsThePanelAndAHit) {
  Place(0, 0, 2, 200, 100, 33);
  // Without the marker panel, even a hit does not open the window.
  Open(200, 100);
  EXPECT_FALSE(w().isVisible());
  forms.graph().MarkerPanelShown = kTrue;
  Open(300, 300);
  EXPECT_FALSE(w().isVisible());
  // Within 9 pixels both ways; the recorded x is 209.
  Open(209.4f, 90.6f);
  EXPECT_TRUE(w().isVisible());
  EXPECT_EQ(forms.graph().AdjustGraph, 1);
  EXPECT_EQ(forms.graph().AdjustHitMarker, 1);
  EXPECT_EQ(forms.graph().LastMouseCoord, 209);
  Open(300, 300);  // judged on its own
  EXPECT_EQ(forms.graph().AdjustHitMarker, 0);
  // Command1 closes the window and clears AdjustGraph.
  w().Command1->Press();
  EXPECT_FALSE(w().isVisible());
  EXPECT_EQ(forms.graph().AdjustGraph, 0);
}

TEST_F(AdjustTest, WindowShowsEachMarkerByItsState) {
  forms.graph().MarkerPanelShown = kTrue;
  Place(0, 0, 2, 200, 100, 33);
  Place(0, 1, 0, 250, 100, 5);
  Place(0, 2, 4, 300, 100, 40);  // a fixed reference can be hit
  Place(0, 3, 1, 350, 100, 101);
  mk(0, 3).Slot = 1;
  Open(300, 100);
  EXPECT_EQ(w().Caption(), "Trace Markers");
  // Point 33 is 3 + 32 x 3 = 99 MHz; marker 3 at point 40 gives 120 and marker 4 at point 101
  // gives 303, and slot 1 labels marker 4's trace button "Memory".
  EXPECT_EQ(w().Mk1Val->Text(), "99.00000");
  EXPECT_EQ(w().Mk2Val->Text(), "");
  // A state 0 marker, never placed, leaves its row blank and disabled.
  EXPECT_FALSE(w().Mk2Val->isEnabled());
  EXPECT_FALSE(w().Mk2Trace->isEnabled());
  EXPECT_EQ(w().Mk3Val->Text(), "120.00000");
  EXPECT_EQ(w().Mk4Val->Text(), "303.00000");
  EXPECT_EQ(w().Mk1Trace->text(), "Data");
  EXPECT_EQ(w().Mk4Trace->text(), "Memory");
  EXPECT_FALSE(w().FixMk1->isEnabled());
  EXPECT_TRUE(w().FixMk3->isEnabled());
  // The press at x 300 hits marker index 2, the state 4 one, reported as 3.
  EXPECT_EQ(forms.graph().AdjustHitMarker, 3);
  w().hide();
}

TEST_F(AdjustTest, ApplyFreqPutsMarkersOnTheNearestPoint) {
  forms.graph().MarkerPanelShown = kTrue;
  struct Case {
    const char* typed;
    std::int16_t point;
  };
  // Typed MHz map to (MHz - 3) / 3 + 1, rounded: 100 gives 33.3, point 33; 100.5 and 101.5 give
  // 33.5 and 33.8, both point 34; huge values clamp to 101; empty, zero, negative and non-numeric
  // text leave the marker on 7.
  const Case cases[] = {{"100", 33},  {"101.5", 34}, {"100.5", 34}, {"1000000", 101},
                        {"1", 1},     {"", 7},       {"0", 7},      {"-5", 7},
                        {"abc", 7},   {"1e30", 101}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    for (int g = 0; g <= 3; ++g) Place(g, 1, 1, 200, 100, 7);
    // Marker index 2 is in state 4, so Apply leaves it on 7 although its field reads 200.
    Place(0, 2, 4, 300, 100, 7);  // fixed: stays
    Open(200, 100);
    w().Mk2Val->SetText(c.typed);
    w().Mk3Val->SetText("200");
    w().Command2->Press();
    for (int g = 0; g <= 3; ++g) EXPECT_EQ(mk(g, 1).Point, c.point) << g;
    EXPECT_EQ(mk(0, 2).Point, 7);
  }
  w().hide();
}

TEST_F(AdjustTest, FixTogglesTheReferenceOnEveryGraph) {
  forms.graph().MarkerPanelShown = kTrue;
  for (int g = 0; g <= 3; ++g) Place(g, 1, 3, 200, 100);
  Place(0, 0, 2, 300, 100);
  Open(200, 100);
  // FixMk2 turns state 3 into 4 on all four graphs and leaves other markers alone; a second press
  // turns it back.
  w().FixMk2->Press();
  for (int g = 0; g <= 3; ++g) EXPECT_EQ(mk(g, 1).State, 4);
  EXPECT_EQ(mk(0, 0).State, 2);
  EXPECT_EQ(w().FixMk2->text(), "UnFix");
  w().FixMk2->Press();
  EXPECT_EQ(mk(3, 1).State, 3);
  EXPECT_EQ(w().FixMk2->text(), "Fix");
  w().hide();
}

TEST_F(AdjustTest, TraceButtonNeedsDataAndMemoryAndAStoredMemory) {
  forms.graph().MarkerPanelShown = kTrue;
  Place(0, 0, 2, 200, 100);
  Open(200, 100);
  Form1& f = forms.form1();
  f.DisplayData->SetValue(true);
  // With data alone on display, the trace button does nothing.
  w().Mk1Trace->Press();
  EXPECT_EQ(mk(0, 0).Slot, 0);

  state->display.MemoryValid = kTrue;
  state->display.Channels[1].MemoryStored = kFalse;
  // Memory and data are shown, but channel 1 has no stored memory, so there is still no change.
  f.DisplayMem_Data->SetValue(true);
  // Selecting the option may have redrawn: put the adjust state back.
  Layout();
  Place(0, 0, 2, 200, 100);
  forms.graph().AdjustGraph = 1;
  w().Mk1Trace->Press();
  EXPECT_EQ(mk(0, 0).Slot, 0);

  // Once memory is stored, the button flips the slot between 0 and 1, on the adjusted graph only.
  state->display.Channels[1].MemoryStored = kTrue;
  w().Mk1Trace->Press();
  EXPECT_EQ(mk(0, 0).Slot, 1);
  EXPECT_EQ(w().Mk1Trace->text(), "Memory");
  EXPECT_EQ(mk(1, 0).Slot, 0);  // only the adjusted graph
  w().Mk1Trace->Press();
  EXPECT_EQ(mk(0, 0).Slot, 0);
  EXPECT_EQ(w().Mk1Trace->text(), "Data");

  mk(2, 3).Slot = 1;
  // Clears every graph marker's slot and resets the button labels.
  ResetMarkerTraces(forms);
  EXPECT_EQ(mk(2, 3).Slot, 0);
  EXPECT_EQ(w().Mk4Trace->text(), "Data");
  w().hide();
}

// The main window's graph box hands the mouse over: presses rounded to whole
// pixels (halves to even) for the left button, as they are for the right.
TEST_F(MouseTest, GraphBoxEventsReachTheMarkerRoutines) {
  Form1& f = forms.form1();
  Place(0, 0, 2, 200, 100, 10);
  // Left-press coordinates round half to even: 209.5 becomes 210, out of reach, and 208.5 becomes
  // 208, a hit.
  f.PicGraph_MouseDown(1, 209.5, 100.0);  // 210: out of reach
  EXPECT_EQ(forms.graph().MarkerDragActive, 0);
  f.PicGraph_MouseDown(1, 208.5, 100.0);  // 208
  EXPECT_EQ(forms.graph().MarkerDragActive, 1);
  Layout();
  // 300.4 rounds to 300, which is point 41 on the 5-pixel grid.
  f.PicGraph_MouseMove(1, 300.4, 20.0);
  EXPECT_EQ(mk(0, 0).Point, 41);
  f.PicGraph_MouseUp(1, 300.4, 20.0);
  EXPECT_EQ(forms.graph().MarkerDragActive, 0);
  // After the release, a move with no button leaves the marker on 41.
  f.PicGraph_MouseMove(0, 400.0, 20.0);
  EXPECT_EQ(mk(0, 0).Point, 41);

  forms.graph().MarkerPanelShown = kTrue;
  Place(0, 0, 2, 200, 100, 10);
  f.PicGraph_MouseDown(2, 209.5, 100.0);  // the right press keeps the fraction
  EXPECT_TRUE(forms.adjMarkers().isVisible());
  forms.adjMarkers().hide();
}

TEST_F(MouseTest, SaveMarkerPositionsTakesGraphOnesPlacedPoints) {
  // Graph 0's markers are copied into table entries 1..4 when placed; a point of 0 leaves the
  // entry as it was.
  mk(0, 0).Point = 12;
  mk(0, 1).Point = 0;
  mk(1, 2).Point = 40;  // another graph: not copied
  state->display.Markers[2].Point = 5;
  state->display.Markers[3].Point = 6;
  SaveMarkerPositions(forms);
  EXPECT_EQ(state->display.Markers[1].Point, 12);
  EXPECT_EQ(state->display.Markers[2].Point, 5);
  EXPECT_EQ(state->display.Markers[3].Point, 6);
  // The copy leaves the graph records themselves unchanged.
  EXPECT_EQ(GetMarkerPoint(forms.graph(), 1, 2), 40);
}

}  // namespace
}  // namespace qv
