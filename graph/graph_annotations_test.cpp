/*
 * Checks the graph annotations by drawing each scenario twice on the same picture and requiring
 * pixel-equal images. One drawing goes through DrawGraphAnnotations; the other calls the frame and
 * label primitives directly with the expected texts. The fixture sets a 3 MHz to 3 GHz sweep of
 * 101 points with fixed colours and pens, so both renders start from identical settings. Marker
 * tests read the graph's marker records after each call to see which markers were switched off,
 * which got states and where they were placed. HoldComparePoint is tested on its own with points
 * built from dB and degrees.
 */
#include "graph/graph_annotations.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "graph/graph_frame.h"
#include "graph/graph_labels.h"
#include "graph/graph_records.h"
#include "graph/marker_readouts.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

class GraphAnnotationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    Settings& s = state->settings;
    s.ScreenScaleY = 1.0f;
    s.ColourText = 0xFF0000;
    s.ColourBackground = 0xFFFFFF;
    s.StartFreq = 3e6;
    s.StopFreq = 3e9;
    s.NumPoints = 101;
    // 101 points span 100 steps: (3e9 − 3e6) / 100 = 29.97 MHz per step.
    s.FreqStep = (s.StopFreq - s.StartFreq) / 100;
    forms.graph().FramePen = PenRec{0x0000FF, 0, 1};
    forms.graph().GridPen = PenRec{0x00FF00, 2, 1};
    state->display.ChannelLayout = "one";
  }
  PictureBox& pic() { return *forms.form1().PicGraph; }
  // Draws on a blank 800 x 600 picture from a known pen, returns the image.
  QImage Render(const std::function<void(Canvas&)>& f) {
    // A fresh white image and a default pen for each render keep the compared pictures independent
    // of earlier drawing.
    pic().Image() = QImage(800, 600, QImage::Format_RGB32);
    pic().Image().fill(Qt::white);
    pic().Pen() = PenState{};
    {
      // The inner block ends the canvas before the image is returned, so the copy is taken after
      // drawing has closed.
      auto dc = pic().Draw();
      f(*dc);
    }
    return pic().Image();
  }
  // Sets the fields that labels and title are built from. It returns the channel so a test can set
  // IsActive on the same line.
  DisplayChannel& Channel(int c, const char* param, const char* format, const char* units, double scale,
                          double ref, std::int16_t refPos) {
    DisplayChannel& ch = state->display.Channels[c];
    ch.Param = param, ch.Format = format, ch.Units = units;
    ch.ScaleDiv = scale, ch.RefValue = ref, ch.RefPos = refPos;
    return ch;
  }
  // state is declared before forms, so it exists when forms is built from it.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(GraphAnnotationsTest, LabelsOfEachFormat) {
  struct Case {
    const char* format;
    const char* units;
    double scale, ref;
    const char* window;
    std::int16_t kaiser;
    // Expected texts; an empty scale text means no arrow, scale or reference label.
    const char* scaleText;
    const char* refText;
    const char* title;
    const char* start;
    const char* stop;
  };
  // The TD rows cover each window branch: RaisedCos matches no named case and falls to Hann, and
  // Kaiser order 5 prints "KB  5". The Smith row's empty scale text expects no arrow or side
  // labels.
  const Case cases[] = {
      {"LogMag", "dB", 10, 0, "Rect", 0, "10.0 dB/DIV", "0.0 dB", "S21 LogMag", "3.0000 MHz",
       "3000.0000 MHz"},
      {"Phase", "deg", 0.25, -10, "Rect", 0, "0.25 deg/DIV", "-10.0 deg", "S21 Phase", "3.0000 MHz",
       "3000.0000 MHz"},
      {"Smith", "U", 1, 0, "Rect", 0, "", "", "S21 Reflection Z", "3.0000 MHz", "3000.0000 MHz"},
      {"TD", "mU", 100, 0, "RaisedCos", 0, "100.0 mU/DIV", "0.0 mU", "S21TD (Hann)", "-5.0000 ns",
       "161.6670 ns"},
      {"TD", "mU", 100, 0, "Rect", 0, "100.0 mU/DIV", "0.0 mU", "S21TD (Rect)", "-5.0000 ns", "161.6670 ns"},
      {"TD", "mU", 100, 0, "KaiserB", 5, "100.0 mU/DIV", "0.0 mU", "S21TD (KB  5)", "-5.0000 ns",
       "161.6670 ns"},
  };
  // TD labels use four decimals, so 161.667 prints "161.6670 ns".
  state->settings.TdT1 = -5;
  state->settings.TdT2 = 161.667;
  state->settings.TdStep = 1.66667;
  for (const Case& c : cases) {
    // Channel 2 is drawn inactive at layout position 5, so no marker panel titles can appear.
    Channel(2, "S21", c.format, c.units, c.scale, c.ref, 3).IsActive = kFalse;
    state->settings.TdWindow = c.window;
    state->settings.TdKaiserOrder = c.kaiser;
    const QImage got = Render([&](Canvas& dc) { DrawGraphAnnotations(forms, dc, 2, 5); });

    const bool smith = std::string(c.format) == "Smith";
    // GraphSetup is indexed by graph, so channel 2 lands at index 1.
    const GraphSetupRec& rec = forms.graph().GraphSetup[1];
    EXPECT_EQ(rec.Polar, smith ? kTrue : kFalse) << c.title;
    EXPECT_EQ(rec.TimeAxis, std::string(c.format) == "TD" ? kTrue : kFalse) << c.title;
    EXPECT_EQ(rec.Displayed, kTrue) << c.title;
    EXPECT_EQ(rec.LayoutPos, 5) << c.title;

    const Flag polar = smith ? kTrue : kFalse;
    const QImage want = Render([&](Canvas& dc) {
      // The expected frame has no marker panel, matching a display whose MarkersOn this test never
      // sets.
      DrawGraphFrame(forms, dc, 1, 5, kFalse);
      if (*c.scaleText) {
        DrawRefPositionArrow(forms, dc, 1, 0, 3);
        PrintScaleLabel(forms, dc, 1, 0, c.scaleText);
        PrintRefLabel(forms, dc, 1, 0, c.refText);
      }
      PrintGraphTitle(forms, dc, 1, 0, polar, c.title);
      PrintStartLabel(forms, dc, 1, 0, polar, c.start);
      PrintStopLabel(forms, dc, 1, 0, polar, c.stop);
    });
    // Whole-image equality checks every text and its position at once.
    EXPECT_TRUE(got == want) << c.title;
  }
  // The time axis keeps its start and step in ns, the frequency axis in Hz.
  const GraphSetupRec& rec = forms.graph().GraphSetup[1];
  EXPECT_FLOAT_EQ(rec.TStart, -5);
  EXPECT_FLOAT_EQ(rec.TStep, 1.66667f);
}

struct PanelCase {
  const char* what;
  // Each array holds markers 1 to 4 at indices 0 to 3.
  bool shown[4], ref[4], active[4];
  // Block titles expected in the panel, in block order ("" = empty block).
  std::vector<std::string> blocks;
};

TEST_F(GraphAnnotationsTest, MarkerPanelTitlesOfTheActiveChannel) {
  // In "no marker active", marker 2 is the reference and none is active, so the delta title uses
  // marker 1 and all titles shift down. In "reference not shown", the reference is hidden, so
  // there is no delta block and no shift.
  const PanelCase cases[] = {
      {"delta 3-1",
       {true, false, true, false},
       {true, false, false, false},
       {false, false, true, false},
       {"delta ( 3- 1)", "Marker  1", "", "Marker  3"}},
      {"no marker active",
       {true, true, true, true},
       {false, true, false, false},
       {false, false, false, false},
       {"delta ( 1- 2)", "Marker  1", "Marker  2", "Marker  3", "Marker  4"}},
      {"reference not shown",
       {true, false, false, false},
       {false, true, false, false},
       {true, false, false, false},
       {"Marker  1"}},
      {"no delta",
       {false, true, false, true},
       {false, false, false, false},
       {false, true, false, false},
       {"", "Marker  2", "", "Marker  4"}},
  };
  Channel(1, "S11", "LogMag", "dB", 10, 0, 0).IsActive = kTrue;
  state->display.MarkersOn = kTrue;
  for (const PanelCase& c : cases) {
    for (int m = 1; m <= 4; ++m) {
      state->display.Markers[m].Shown = ToFlag(c.shown[m - 1]);
      state->display.Markers[m].IsRef = ToFlag(c.ref[m - 1]);
      state->display.Markers[m].IsActive = ToFlag(c.active[m - 1]);
      // Every graph marker starts at state 2, so switched-off markers (0) stand apart from
      // untouched ones.
      forms.graph().GraphMarkers(0, m - 1).State = 2;
    }
    const QImage got = Render([&](Canvas& dc) { DrawGraphAnnotations(forms, dc, 1, 0); });
    for (int m = 1; m <= 4; ++m) {
      // Markers that are not shown are switched off; shown ones are left alone.
      EXPECT_EQ(forms.graph().GraphMarkers(0, m - 1).State, c.shown[m - 1] ? 2 : 0)
          << c.what << " marker " << m;
    }
    const QImage want = Render([&](Canvas& dc) {
      // With the channel active and markers on, the frame includes the panel and each block title
      // is printed at its index.
      DrawGraphFrame(forms, dc, 0, 0, kTrue);
      DrawRefPositionArrow(forms, dc, 0, 0, 0);
      PrintScaleLabel(forms, dc, 0, 0, "10.0 dB/DIV");
      PrintRefLabel(forms, dc, 0, 0, "0.0 dB");
      PrintGraphTitle(forms, dc, 0, 0, kFalse, "S11 LogMag");
      PrintStartLabel(forms, dc, 0, 0, kFalse, "3.0000 MHz");
      PrintStopLabel(forms, dc, 0, 0, kFalse, "3000.0000 MHz");
      for (std::size_t k = 0; k < c.blocks.size(); ++k) {
        if (!c.blocks[k].empty())
          PrintMarkerReadoutLine(forms, dc, static_cast<std::int16_t>(k), c.blocks[k], 0);
      }
    });
    EXPECT_TRUE(got == want) << c.what;
  }
}

TEST_F(GraphAnnotationsTest, InactiveChannelPrintsNoPanelTitlesAndMarkersOffSwitchesAllOff) {
  // Channel 3 is graph 2, drawn inactive at layout position 4. Its scale of 0.1 prints "0.1
  // U/DIV".
  Channel(3, "S12", "LinMag", "U", 0.1, 0, 8).IsActive = kFalse;
  for (int m = 1; m <= 4; ++m)
    state->display.Markers[m] = MarkerRec{kTrue, ToFlag(m == 1), ToFlag(m == 2), 5};
  // The two expected pictures differ only in the panel flag given to the frame.
  auto expected = [&](Flag panel) {
    return Render([&](Canvas& dc) {
      DrawGraphFrame(forms, dc, 2, 4, panel);
      DrawRefPositionArrow(forms, dc, 2, 0, 8);
      PrintScaleLabel(forms, dc, 2, 0, "0.1 U/DIV");
      PrintRefLabel(forms, dc, 2, 0, "0.0 U");
      PrintGraphTitle(forms, dc, 2, 0, kFalse, "S12 LinMag");
      PrintStartLabel(forms, dc, 2, 0, kFalse, "3.0000 MHz");
      PrintStopLabel(forms, dc, 2, 0, kFalse, "3000.0000 MHz");
    });
  };

  state->display.MarkersOn = kTrue;
  // Even with markers on and a reference shown, the inactive channel gets no delta or marker
  // titles.
  EXPECT_TRUE(Render([&](Canvas& dc) { DrawGraphAnnotations(forms, dc, 3, 4); }) == expected(kTrue));

  state->display.MarkersOn = kFalse;
  // Starting at state 3 shows that markers off resets all four to 0.
  for (int m = 0; m < 4; ++m) forms.graph().GraphMarkers(2, m).State = 3;
  EXPECT_TRUE(Render([&](Canvas& dc) { DrawGraphAnnotations(forms, dc, 3, 4); }) == expected(kFalse));
  for (int m = 0; m < 4; ++m) EXPECT_EQ(forms.graph().GraphMarkers(2, m).State, 0) << m;
}

TEST_F(GraphAnnotationsTest, DrawMarkersGivesStatesAndPlacesOnRequest) {
  Display& d = state->display;
  d.MarkersOn = kTrue;
  d.Markers[1] = MarkerRec{kTrue, kFalse, kFalse, 10};
  d.Markers[2] = MarkerRec{kTrue, kFalse, kTrue, 20};
  d.Markers[3] = MarkerRec{kTrue, kTrue, kTrue, 30};  // the reference wins over active
  d.Markers[4] = MarkerRec{kFalse, kFalse, kFalse, 40};
  // prime writes values DrawMarkers never produces, so every kept or overwritten field is visible.
  auto prime = [&] {
    for (int m = 0; m < 4; ++m) {
      GraphMarkerRec& r = forms.graph().GraphMarkers(1, m);
      r.State = 9, r.Slot = 1, r.Point = 7;
    }
  };

  prime();
  // Keeping markers: states follow shown, active and reference, and hidden marker 4 stays at 9.
  // Slot and point stay 1 and 7.
  DrawMarkers(forms, 2, kTrue);
  const std::int16_t states[4] = {1, 2, 3, 9};
  for (int m = 0; m < 4; ++m) {
    const GraphMarkerRec& r = forms.graph().GraphMarkers(1, m);
    EXPECT_EQ(r.State, states[m]) << m;
    EXPECT_EQ(r.Slot, 1) << m;
    EXPECT_EQ(r.Point, 7) << m;
  }

  prime();
  // Without keeping: shown markers move to slot 0 at their stored points 10, 20 and 30, while
  // hidden marker 4 keeps point 7.
  DrawMarkers(forms, 2, kFalse);
  for (int m = 0; m < 3; ++m) {
    const GraphMarkerRec& r = forms.graph().GraphMarkers(1, m);
    EXPECT_EQ(r.State, states[m]) << m;
    EXPECT_EQ(r.Slot, 0) << m;
    EXPECT_EQ(r.Point, 10 * (m + 1)) << m;
  }
  EXPECT_EQ(forms.graph().GraphMarkers(1, 3).Point, 7);

  prime();
  // With markers off, DrawMarkers returns before touching any record.
  d.MarkersOn = kFalse;
  DrawMarkers(forms, 2, kFalse);
  for (int m = 0; m < 4; ++m) EXPECT_EQ(forms.graph().GraphMarkers(1, m).State, 9) << m;
}

TEST(HoldComparePoint, ComparesInTheMeasureOfTheFormat) {
  auto state = std::make_unique<State>();
  Measurement& ms = state->meas;
  // Converts dB and degrees to re and im; −20 dB is a magnitude of 0.1.
  auto polar = [](double db, double deg, double& re, double& im) {
    const double mag = std::pow(10, db / 20), rad = deg * std::numbers::pi / 180;
    re = mag * std::cos(rad), im = mag * std::sin(rad);
  };
  double heldRe = 0, heldIm = 0;
  polar(-20.0, 10.0, heldRe, heldIm);
  // Point 3 of S11 equals the held value; point 4 lies 0.1 dB lower, point 5
  // differs only below single precision in phase.
  polar(-20.0, 10.0, ms.MeasS11Re[3], ms.MeasS11Im[3]);
  polar(-20.1, 10.0, ms.MeasS11Re[4], ms.MeasS11Im[4]);
  polar(-20.0, 10.0000001, ms.MeasS11Re[5], ms.MeasS11Im[5]);
  polar(-20.1, 10.0, ms.MeasS21Re[4], ms.MeasS21Im[4]);
  polar(-20.1, 10.0, ms.MeasS12Re[4], ms.MeasS12Im[4]);
  polar(-20.1, 10.0, ms.MeasS22Re[4], ms.MeasS22Im[4]);

  struct Case {
    bool maxHold;
    std::int16_t point;
    const char* param;
    const char* format;
    Flag want;
  };
  // Point 4 is 0.1 dB smaller at the same angle, so magnitude, S22 VSWR and the real and imaginary
  // parts all drop. Max hold refuses it and min hold takes it. Points 3 and 5 tie and pass both
  // holds. S21 and S12 in Smith or SWR, Group Delay, TD and S33 always give false.
  const Case cases[] = {
      {true, 3, "S11", "LogMag", kTrue},       {true, 4, "S11", "LogMag", kFalse},
      {false, 4, "S11", "LogMag", kTrue},      {false, 3, "S11", "LogMag", kTrue},
      {true, 4, "S21", "LinMag", kFalse},      {false, 4, "S12", "LinMag", kTrue},
      {true, 4, "S22", "SWR", kFalse},         {false, 4, "S22", "Smith", kTrue},
      {false, 4, "S21", "SWR", kFalse},        {true, 4, "S21", "SWR", kFalse},
      {true, 4, "S12", "Smith", kFalse},       {true, 4, "S11", "Real", kFalse},
      {false, 4, "S11", "Real", kTrue},        {true, 4, "S21", "Imag", kFalse},
      {true, 5, "S11", "Phase", kTrue},        {false, 5, "S11", "Phase", kTrue},
      {true, 4, "S11", "Group Delay", kFalse}, {false, 4, "S11", "Group Delay", kFalse},
      {true, 4, "S11", "TD", kFalse},          {false, 4, "S11", "TD", kFalse},
      {true, 3, "S33", "LogMag", kFalse},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HoldComparePoint(*state, c.maxHold, c.point, c.param, c.format, heldRe, heldIm), c.want)
        << (c.maxHold ? "max " : "min ") << c.point << " " << c.param << " " << c.format;
  }
}

}  // namespace
}  // namespace qv
