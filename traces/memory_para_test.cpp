/*
 * Drives the memory window through its controls and checks the state and graphs it changes. The
 * fixture applies defaults, sets a 51-point plan with channels 1 to 4 on S21, S11, S22 and S12,
 * and fills every corrected array with its own values. It also gives the main graph an 800 by 600
 * image and selects the data display, while message boxes are recorded in a log. Tests cover
 * captions, what Store copies, the math and hold options as seen after a redraw, Erase All and
 * closing.
 */
#include "traces/memory_para.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>

#include "graph/full_redraw.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "tests/display_setup.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// The plan size used throughout; tests read points 1, 26 and 51 and check that point 52 is left
// alone.
constexpr int kPoints = 51;

class MemoryParaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    state->settings.ScreenScaleX = state->settings.ScreenScaleY = 1;
    testing::SetPlanAndChannels(*state, 3e6, 6e6, kPoints, "all", {"S21", "S11", "S22", "S12"});
    // Every array distinct, so a wrong source shows.
    Measurement& m = state->meas;
    // Filled up to kMaxPoints, beyond the plan; the S11 and S21 real parts grow by 1e-4 per point,
    // so a shifted index also shows.
    for (int i = 1; i <= kMaxPoints; ++i) {
      m.MeasS11Re[i] = 0.11 + i * 1e-4;
      m.MeasS11Im[i] = -0.12;
      m.MeasS21Re[i] = 0.21 + i * 1e-4;
      m.MeasS21Im[i] = -0.22;
      m.MeasS12Re[i] = 0.31;
      m.MeasS12Im[i] = -0.32;
      m.MeasS22Re[i] = 0.41;
      m.MeasS22Im[i] = -0.42;
    }
    PictureBox& pic = *forms.form1().PicGraph;
    pic.Image() = QImage(800, 600, QImage::Format_RGB32);
    pic.StoreBackground();
    forms.form1().DisplayData->SetValue(true);
  }
  // state is declared before forms because forms is built from it and members are constructed in
  // declaration order.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  ScopedScriptedDialogs dialogs;
};

TEST_F(MemoryParaTest, ControlsCarryTheirCaptionsAndTips) {
  MemoryPara& mp = forms.memoryPara();
  EXPECT_EQ(mp.Caption(), "Memory Set Up");
  struct Row {
    QAbstractButton* control;
    const char* caption;
    const char* tip;
  } rows[] = {
      {mp.MCH3Select, "CH3", "Check to select display channel 3"},
      {mp.MAllSelect, "All", "Check to select all display channels"},
      {mp.StoreData, "Store Data", "Click to store data to memory"},
      {mp.DivideSelect, "Data / Memory", "Check to set math function to vector division"},
      {mp.Holdmax, "Max ", "Check to hold memory trace at peak values"},
      {mp.Holdmin, "Min", "Check to hold memory trace at minimum values"},
      {mp.Command2, "Erase All", "Erase all memory"},
      {mp.Command1, "Close Window", ""},
  };
  // Captions are compared exactly, including the trailing blank of "Max "; Close Window must have
  // an empty tip.
  for (const Row& r : rows) {
    EXPECT_EQ(r.control->text().toStdString(), r.caption);
    EXPECT_EQ(r.control->toolTip().toStdString(), r.tip) << r.caption;
  }
  EXPECT_TRUE(mp.Holdoff->Value());
}

TEST_F(MemoryParaTest, StoreAllTakesEachChannelsOwnParameter) {
  state->display.MemoryOp = "Plus";
  state->display.Channels[4].Param = "Sxx";  // no such parameter: flag only
  // The seeded 9 proves the copy was skipped rather than overwritten.
  state->display.Channels[4].MemVal[1] = 9;
  MemoryPara& mp = forms.memoryPara();
  mp.MAllSelect->SetValue(true);
  mp.StoreData->Press();
  EXPECT_TRUE(dialogs->log.empty());
  const Measurement& m = state->meas;
  // Sources for channels 1 to 3 in plan order: S21, S11, S22.
  const PointArray* re[] = {&m.MeasS21Re, &m.MeasS11Re, &m.MeasS22Re};
  const PointArray* im[] = {&m.MeasS21Im, &m.MeasS11Im, &m.MeasS22Im};
  for (int ch = 1; ch <= 3; ++ch) {
    const DisplayChannel& c = state->display.Channels[ch];
    EXPECT_EQ(c.MemoryStored, kTrue);
    EXPECT_EQ(c.MemParam, c.Param);
    for (int i : {1, 26, kPoints}) {
      EXPECT_EQ(c.MemVal[i], (*re[ch - 1])[i]) << "channel " << ch << " point " << i;
      EXPECT_EQ(c.MemIm[i], (*im[ch - 1])[i]) << "channel " << ch << " point " << i;
    }
    EXPECT_EQ(c.MemVal[kPoints + 1], 0) << "beyond the plan";
  }
  EXPECT_EQ(state->display.Channels[4].MemoryStored, kTrue);
  EXPECT_EQ(state->display.Channels[4].MemParam, "Sxx");
  EXPECT_EQ(state->display.Channels[4].MemVal[1], 9);
  EXPECT_EQ(state->display.MemoryValid, kTrue);
  EXPECT_EQ(state->display.MemoryOp, "Plus");  // no math option chosen
  EXPECT_EQ(state->display.DisplayMode, "Data");
}

TEST_F(MemoryParaTest, StoreOneChannelWithMathAndRefusalWithoutChannel) {
  MemoryPara& mp = forms.memoryPara();
  // Pressed before any channel option is set, so the refusal box is the only effect.
  mp.StoreData->Press();
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0],
            (RecordedMessage{"msgbox", MsgStyle::Exclamation, "Quorview2", "No Channel Selected.", MsgButtons::OK}));
  EXPECT_EQ(state->display.MemoryValid, kFalse);

  mp.SubtractSelect->SetValue(true);
  EXPECT_EQ(state->display.MemoryOp, "Subtract");
  // Reset behind the window's back: the next Store must take the operation from SubtractSelect
  // again.
  state->display.MemoryOp = "Plus";
  mp.MCH2Select->SetValue(true);
  mp.StoreData->Press();
  EXPECT_EQ(state->display.MemoryOp, "Subtract");
  // Channel 2 is on S11, so its memory comes from the S11 array; channel 1 was not a target.
  EXPECT_EQ(state->display.Channels[2].MemVal[5], state->meas.MeasS11Re[5]);
  EXPECT_EQ(state->display.Channels[1].MemoryStored, kFalse);
  mp.DivideSelect->SetValue(true);
  EXPECT_EQ(state->display.MemoryOp, "Divide");
}

// Each math option sets the operation and redraws the memory display with
// it at once; storing keeps the chosen option's operation.
TEST_F(MemoryParaTest, MathOptionsSetTheOperationAndRedrawWithIt) {
  MemoryPara& mp = forms.memoryPara();
  state->display.ChannelLayout = "one";
  DisplayChannel& ch = state->display.Channels[1];  // S21, LogMag
  // With real data 0.5 and memory 0.25 the log-magnitude trace reads 20·log10 of the result:
  // Subtract gives 0.25, about −12.04 dB; Plus 0.75, about −2.50 dB; Divide 2, about +6.02 dB.
  const double data = 0.5, memory = 0.25;
  for (int i = 1; i <= kPoints; ++i) {
    state->meas.MeasS21Re[i] = data;
    state->meas.MeasS21Im[i] = 0;
  }
  struct Case {
    OptionButton* option;
    const char* op;
    double shown;  // |data op memory|
  };
  const Case cases[] = {{mp.SubtractSelect, "Subtract", data - memory},
                        {mp.PlusSelect, "Plus", data + memory},
                        {mp.DivideSelect, "Divide", data / memory},
                        {mp.PlusSelect, "Plus", data + memory}};
  mp.MCH1Select->SetValue(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    ch.MemoryStored = kTrue;
    ch.MemParam = "S21";
    for (int i = 1; i <= kPoints; ++i) ch.MemVal[i] = memory, ch.MemIm[i] = 0;
    state->display.MemoryValid = kTrue;
    state->display.DisplayMode = "Memory+";
    // No case can produce 99, so a matching TraceVal[10] proves the option's click redrew.
    ch.TraceVal[10] = 99;
    c.option->SetValue(true);
    EXPECT_EQ(state->display.MemoryOp, c.op);
    EXPECT_NEAR(ch.TraceVal[10], 20 * std::log10(c.shown), 1e-9) << "the graph was not redrawn with the operation";
    // No option sets this value, so Store must write the operation of the selected option.
    state->display.MemoryOp = "Other";
    mp.StoreData->Press();
    EXPECT_EQ(state->display.MemoryOp, c.op);
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(MemoryParaTest, EraseAllFallsBackToDataAndHoldOff) {
  Form1& f1 = forms.form1();
  MemoryPara& mp = forms.memoryPara();
  mp.MCH1Select->SetValue(true);
  mp.StoreData->Press();
  f1.DisplayMem_Data->SetValue(true);
  ASSERT_EQ(state->display.DisplayMode, "Data+");
  mp.Holdmax->SetValue(true);
  // Kept to prove that Erase All clears only the flags.
  const double kept = state->display.Channels[1].MemVal[3];

  mp.Command2->Press();
  for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(state->display.Channels[ch].MemoryStored, kFalse);
  EXPECT_EQ(state->display.MemoryValid, kFalse);
  EXPECT_TRUE(f1.DisplayData->Value());
  EXPECT_EQ(state->display.DisplayMode, "Data");
  EXPECT_TRUE(mp.Holdoff->Value());
  EXPECT_EQ(state->display.Channels[1].MemVal[3], kept);

  dialogs->log.clear();
  // With the memory flagged invalid, the main window refuses the data-plus-memory display with a
  // message and stays on data.
  f1.DisplayMem_Data->SetValue(true);
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "No Data in Memory");
  EXPECT_TRUE(f1.DisplayData->Value());
}

// The graph keeps the held memory trace at the larger or smaller value by the
// hold option chosen here.
TEST_F(MemoryParaTest, HoldOptionsDecideWhatTheRedrawKeeps) {
  MemoryPara& mp = forms.memoryPara();
  state->display.ChannelLayout = "one";
  DisplayChannel& ch = state->display.Channels[1];  // S21, LogMag
  // Each row gives the option, the memory before the redraw, the measured value and the memory
  // expected after: Max keeps 0.5 whichever side it is on, Min keeps 0.1, and Off leaves the
  // stored 0.1 although 0.5 is measured.
  struct Case {
    OptionButton* option;
    double stored, measured, kept;
  } cases[] = {
      {mp.Holdmax, 0.1, 0.5, 0.5},
      {mp.Holdmax, 0.5, 0.1, 0.5},
      {mp.Holdmin, 0.5, 0.1, 0.1},
      {mp.Holdmin, 0.1, 0.5, 0.1},
      {mp.Holdoff, 0.1, 0.5, 0.1},
  };
  for (const Case& c : cases) {
    c.option->SetValue(true);
    ch.MemoryStored = kTrue;
    ch.MemParam = "S21";
    state->display.MemoryValid = kTrue;
    state->display.DisplayMode = "Data+";
    for (int i = 1; i <= kPoints; ++i) {
      ch.MemVal[i] = c.stored;
      ch.MemIm[i] = 0;
      state->meas.MeasS21Re[i] = c.measured;
      state->meas.MeasS21Im[i] = 0;
    }
    RedrawGraphs(forms, kTrue);
    EXPECT_EQ(ch.MemVal[10], c.kept) << c.option->text().toStdString() << " " << c.stored << " " << c.measured;
  }
}

TEST_F(MemoryParaTest, ClosingHidesAndKeepsTheChoices) {
  MemoryPara& mp = forms.memoryPara();
  // The main window's SetMemory button is what shows this window.
  forms.form1().SetMemory->Press();
  ASSERT_TRUE(mp.isVisible());
  mp.MCH4Select->SetValue(true);
  mp.Holdmin->SetValue(true);
  // MemoryPara does not override closeEvent, so close() only hides it and the options survive.
  mp.close();
  EXPECT_FALSE(mp.isVisible());
  forms.form1().SetMemory->Press();
  EXPECT_TRUE(mp.MCH4Select->Value());
  EXPECT_TRUE(mp.Holdmin->Value());
  mp.Command1->Press();
  EXPECT_FALSE(mp.isVisible());
  // The forms hand out the same window object after both kinds of closing.
  EXPECT_EQ(&forms.memoryPara(), &mp);
}

}  // namespace
}  // namespace qv
