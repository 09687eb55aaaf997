/*
 * Drives LimitTest and UpdateCalStatusPanel through an Engine built on a fake serial port and a
 * recording frontend. The tests check the result fields, the text of status panel 3, the beep
 * count and timer 3.
 */
#include "link/limit_check.h"

#include <gtest/gtest.h>

#include <memory>

#include "link/cal_status.h"
#include "link/engine.h"
#include "tests/fake_serial_port.h"
#include "tests/recording_frontend.h"

namespace qv {
namespace {

// The members are declared in dependency order, because `link` needs the state and `e` needs every
// member before it.
struct LimitRig : ::testing::Test {
  std::unique_ptr<State> state = std::make_unique<State>();
  testing::FakeSerialPort port;
  SerialLink link{port, state->link};
  testing::RecordingFrontend ui;
  std::unique_ptr<DisplayConverter> display = std::make_unique<DisplayConverter>();
  Engine e{*state, link, ui, *display};

  void SetUp() override {
    // The setup gives 51 points and four S21 LogMag channels. Every point from 0 to kMaxPoints
    // gets the ±1000 no-limit marker, so a test constrains only the points it sets. With CalS21On
    // the pass text is "S21 Cal".
    state->settings.NumPoints = 51;
    state->cal.CalS21On = kTrue;
    for (int ch = 1; ch <= 4; ++ch) {
      DisplayChannel& c = state->display.Channels[ch];
      c.Param = "S21";
      c.Format = "LogMag";
      for (int p = 0; p <= kMaxPoints; ++p) c.UpperLimit[p] = 1000, c.LowerLimit[p] = -1000;
    }
  }
  DisplayChannel& Ch(int n) { return state->display.Channels[n]; }
  // Sets both limits on the inclusive range from..to.
  void Limit(int ch, int from, int to, float lower, float upper) {
    for (int p = from; p <= to; ++p) Ch(ch).LowerLimit[p] = lower, Ch(ch).UpperLimit[p] = upper;
  }
};

// Channel 1 fails at points 10 and 40, and the later point overwrites FailPoint. Channel 2 is the
// last channel scanned to fail, so the panel names channel 2.
TEST_F(LimitRig, FailuresReportTheLastChannelAndStartTheAlarmOnce) {
  Ch(1).LimitsOn = Ch(2).LimitsOn = kTrue;
  Limit(1, 1, 51, -3, 3);
  Limit(2, 1, 51, -3, 3);
  Ch(1).TraceVal[10] = 3.5;   // fails
  Ch(1).TraceVal[40] = -4;    // fails later: FailPoint 40
  Ch(1).TraceVal[20] = 3;     // on the limit: passes
  Ch(2).TraceVal[5] = -3.01;  // the higher channel fails too
  LimitTest(e, "S21");
  const LimitTestResult& r = state->display.LimitResult;
  EXPECT_TRUE(IsSet(r.Failed));
  EXPECT_TRUE(IsSet(r.ChanFail[1]) && IsSet(r.ChanFail[2]));
  EXPECT_FALSE(IsSet(r.ChanFail[3]));
  EXPECT_EQ(r.FailPoint[1], 40);
  EXPECT_EQ(r.FailPoint[2], 5);
  EXPECT_EQ(ui.panels[3], "S21 fail, Ch  2");
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_TRUE(ui.TimerEnabled(3));
  // Timer 3 is already on, so the beep count stays at 1.
  LimitTest(e, "S21");  // failing again while the alarm runs: no extra beep
  EXPECT_EQ(ui.beeps, 1);

  // Passing restores the calibration text and stops the alarm.
  Ch(1).TraceVal[10] = Ch(1).TraceVal[40] = Ch(2).TraceVal[5] = 0;
  LimitTest(e, "S21");
  EXPECT_FALSE(IsSet(r.Failed));
  EXPECT_EQ(ui.panels[3], "S21 Cal");
  EXPECT_FALSE(ui.TimerEnabled(3));
  // The pass leaves FailPoint untouched.
  EXPECT_EQ(r.FailPoint[1], 40) << "kept until the next failure";
}

TEST_F(LimitRig, WhichChannelsAKindTests) {
  struct Case {
    const char* param;
    const char* format;
    const char* kind;
    bool tested;
  };
  // Each case puts a value of 2 against limits of ±1 on channel 3, so a channel that is tested
  // must fail. For example, S21 in Smith format under "S11" is not tested because the parameter
  // differs, and S12 in Smith format under "ALL" is excluded by the format.
  const Case cases[] = {
      {"S11", "LogMag", "S11", true},  {"S11", "Smith", "S11", false}, {"S21", "LogMag", "S11", false},
      {"S21", "Smith", "S21", true},   {"S21", "Smith", "S121", true}, {"S11", "Smith", "S121", false},
      {"S11", "Phase", "S121", true},  {"S22", "LogMag", "ALL", true}, {"S12", "Smith", "ALL", false},
      {"S22", "LogMag", "S121", false}, {"S11", "LogMag", "XYZ", false},
  };
  for (const Case& c : cases) {
    Ch(3).Param = c.param;
    Ch(3).Format = c.format;
    Ch(3).LimitsOn = kTrue;
    Limit(3, 1, 51, -1, 1);
    Ch(3).TraceVal[7] = 2;
    LimitTest(e, c.kind);
    EXPECT_EQ(IsSet(state->display.LimitResult.ChanFail[3]), c.tested) << c.param << " " << c.format << " " << c.kind;
  }
  // Limits not applied to the channel: never tested.
  Ch(3).LimitsOn = kFalse;
  LimitTest(e, "ALL");
  EXPECT_FALSE(IsSet(state->display.LimitResult.Failed));
}

TEST_F(LimitRig, PointsWithoutLimitsAreSkippedAndSmoothingPicksTheValues) {
  Ch(1).LimitsOn = kTrue;
  Limit(1, 1, 10, -5, 5);  // points 11..51 keep +1000 / -1000: no limit there
  // Point 30 carries the +1000/-1000 marker, so even 1500 is skipped.
  Ch(1).TraceVal[30] = 1500;  // far above 1000 in its units, but unlimited
  LimitTest(e, "S21");
  EXPECT_FALSE(IsSet(state->display.LimitResult.Failed));

  // The trace value 6 breaks the ±5 limits and the smoothed value 4 does not, so the frontend's
  // smoothing choice alone decides the result.
  Ch(1).TraceVal[3] = 6;
  Ch(1).SmoothVal[3] = 4;
  ui.smoothOn = true;  // the smoothed values are tested
  LimitTest(e, "S21");
  EXPECT_FALSE(IsSet(state->display.LimitResult.Failed));
  ui.smoothOn = false;
  LimitTest(e, "S21");
  EXPECT_TRUE(IsSet(state->display.LimitResult.Failed));
}

TEST_F(LimitRig, CalibrationStatusText) {
  struct Case {
    Flag s11, s21, s11s21, all, changed;
    const char* text;
  };
  // The cases show that S11 outranks S21 when both are on, that 12-term outranks S21, and that a
  // changed sweep adds "?".
  const Case cases[] = {
      {kFalse, kFalse, kFalse, kFalse, kFalse, "UNCAL"},       {kFalse, kFalse, kFalse, kFalse, kTrue, "UNCAL?"},
      {kTrue, kTrue, kFalse, kFalse, kFalse, "S11 Cal"},       {kTrue, kFalse, kFalse, kFalse, kTrue, "S11 Cal?"},
      {kFalse, kTrue, kFalse, kTrue, kFalse, "12 Term Cal"},   {kFalse, kFalse, kTrue, kTrue, kFalse, "S11+S21 Cal"},
  };
  for (const Case& c : cases) {
    state->cal.CalS11On = c.s11, state->cal.CalS21On = c.s21, state->cal.CalS11S21On = c.s11s21;
    state->cal.Cal12TermOn = c.all, state->cal.CalSweepChanged = c.changed;
    // The timer and Failed are set before each call so that the expectations show
    // UpdateCalStatusPanel clearing both.
    ui.timers[3] = true;
    state->display.LimitResult.Failed = kTrue;
    UpdateCalStatusPanel(e);
    EXPECT_EQ(ui.panels[3], c.text);
    EXPECT_FALSE(ui.TimerEnabled(3));
    EXPECT_FALSE(IsSet(state->display.LimitResult.Failed));
  }
}

}  // namespace
}  // namespace qv
