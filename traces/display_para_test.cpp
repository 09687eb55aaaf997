/*
 * Drives the display set-up window through its controls against a State built with defaults, a
 * 201-point plan, layout "one", and dB units with RefPos 4 on every channel. Enter puts entries
 * into the controls, the tests press Apply, Autoscale or a close path, and then check the channel
 * records, layout, active channel, enhancement window and the messages recorded by
 * ScopedScriptedDialogs. Each case clears the dialog log before pressing, so a single recorded
 * message, or none at all, shows whether Apply refused or accepted the entries.
 */
#include "traces/display_para.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <memory>
#include <string>

#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tests/display_setup.h"
#include "tests/qt_app.h"
#include "traces/enhance_para.h"

namespace qv {
namespace {

// Each test gets a fresh State on the heap and a ProgramForms built over it. forms is declared
// after state, so it is constructed from a live State. dialogs records message boxes as
// RecordedMessage entries in its log.
class DisplayParaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    state->settings.ScreenScaleX = state->settings.ScreenScaleY = 1;
    // 201 points is below the 1024 that TD needs, so the TD case in the refusal test fails on the
    // point count.
    testing::SetPlanAndChannels(*state, 3e6, 3e6, 201, "one", {"S11", "S21", "S12", "S22"});
    for (int ch = 1; ch <= 4; ++ch) {
      state->display.Channels[ch].Units = "dB";
      state->display.Channels[ch].RefPos = 4;
    }
    // The graph picture gets an 800x600 RGB image, and its background is stored before any test
    // presses Apply.
    PictureBox& pic = *forms.form1().PicGraph;
    pic.Image() = QImage(800, 600, QImage::Format_RGB32);
    pic.StoreBackground();
  }

  // Chooses channel `ch` and puts the entries into the controls.
  void Enter(int ch, const char* param, const char* format, const char* units, const char* scale) {
    DisplayPara& dp = forms.displayPara();
    OptionButton* sel[] = {dp.CH1Select, dp.CH2Select, dp.CH3Select, dp.CH4Select};
    // Choosing the selector first loads that channel's stored record into the controls, so the
    // list indices set after it override the record.
    sel[ch - 1]->SetValue(true);
    const char* params[] = {"S11", "S21", "S12", "S22"};
    const char* formats[] = {"LogMag", "Phase", "Smith", "SWR", "Group Delay", "LinMag", "Real", "Imag", "TD"};
    const char* unitList[] = {"ps", "ns", "us", "U", "mU", "dB", "deg"};
    // A name that is not in a list leaves that list's choice as it was, for example the units
    // loaded from the channel record.
    for (int i = 0; i < 4; ++i)
      if (std::string(params[i]) == param) dp.ListParameters->SetListIndex(i);
    for (int i = 0; i < 9; ++i)
      if (std::string(formats[i]) == format) dp.ListGraphType->SetListIndex(i);
    for (int i = 0; i < 7; ++i)
      if (std::string(unitList[i]) == units) dp.ListUnits->SetListIndex(i);
    dp.SensInput->SetText(scale);
  }

  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  ScopedScriptedDialogs dialogs;
};

TEST_F(DisplayParaTest, LoadFillsTheListsAndShowsChannelOne) {
  state->display.Channels[1].RefValue = 0.5;
  state->display.Channels[1].ScaleDiv = -2.5;
  state->display.Channels[1].Units = "mU";
  state->display.Channels[1].Format = "Smith";
  state->display.Channels[1].RefPos = 7;
  state->display.ChannelLayout = "three-four";
  // The channel 1 record and the layout are set before the window is first fetched, so its load
  // reads them.
  DisplayPara& dp = forms.displayPara();
  EXPECT_EQ(dp.Caption(), "Display Set Up");
  ASSERT_EQ(dp.ListGraphType->ListCount(), 9);
  EXPECT_EQ(dp.ListGraphType->List(4), "Group Delay");
  EXPECT_EQ(dp.ListUnits->List(6), "deg");
  EXPECT_EQ(dp.ListRefPos->ListCount(), 9);
  EXPECT_EQ(dp.ActChSel->ListIndex(), 0);
  // Channel 1 as stored: the units survive the load because the format
  // changes before the window counts as loaded.
  EXPECT_EQ(dp.ListUnits->List(dp.ListUnits->ListIndex()), "mU");
  EXPECT_EQ(dp.ListGraphType->ListIndex(), 2);
  // 0.5 is shown with a leading space and no zero before the point.
  EXPECT_EQ(dp.REFinput->Text(), " .5");
  EXPECT_EQ(dp.SensInput->Text(), "-2.5");
  EXPECT_EQ(dp.ListRefPos->ListIndex(), 7);
  // Option4 is the "three-four" layout.
  EXPECT_TRUE(dp.Option4->Value());
  // Loading shows channel 1 without choosing its selector. Opening through the main window chooses
  // it, as the close test checks.
  EXPECT_FALSE(dp.CH1Select->Value());
  // A channel shown from code keeps its stored units whatever its format.
  state->display.Channels[3].Format = "TD";
  state->display.Channels[3].Units = "ns";
  // Choosing CH3 while the window is hidden loads its record: TD is format index 8.
  dp.CH3Select->SetValue(true);
  EXPECT_EQ(dp.ListGraphType->ListIndex(), 8);
  EXPECT_EQ(dp.ListUnits->List(dp.ListUnits->ListIndex()), "ns");
  // In the open window, choosing a format puts its units in place (Smith
  // keeps them).
  dp.show();
  dp.CH1Select->SetValue(true);
  struct Case {
    int format;
    const char* units;
  } cases[] = {{0, "dB"}, {1, "deg"}, {2, "deg"}, {3, "U"}, {4, "ns"}, {5, "U"}, {8, "U"}, {1, "deg"}, {6, "U"}};
  for (const Case& c : cases) {
    dp.ListGraphType->SetListIndex(c.format);
    EXPECT_EQ(dp.ListUnits->List(dp.ListUnits->ListIndex()), c.units) << "format " << c.format;
  }
}

TEST_F(DisplayParaTest, RefusedApplyShowsItsMessageAndStoresNothing) {
  // The cases cover units that do not fit LogMag, Smith and SWR on transmission parameters, TD
  // under 1024 points, and scales that are zero, not a number or overflowing. The last two put the
  // active channel off the layout: channel 2 under "three-four", and channel 3 under "one".
  struct Case {
    const char* name;
    int ch;
    const char* param;
    const char* format;
    const char* units;
    const char* scale;
    int layout;  // Option1..Option4
    int active;  // ActChSel index
    const char* message;
  } cases[] = {
      {"logmag in U", 1, "S11", "LogMag", "U", "10", 2, 0, "Invalid Units Selection"},
      {"smith on S21", 2, "S21", "Smith", "U", "10", 1, 0, "Smith only available with Reflection Parameter"},
      {"swr on S12", 3, "S12", "SWR", "U", "10", 1, 0, "SWR only available with Reflection Parameter"},
      {"td with 201 points", 1, "S11", "TD", "U", "10", 2, 0, "Warning: TD Only with 1024 Sweep points"},
      {"zero scale", 1, "S11", "LogMag", "dB", "0", 2, 0, "Invalid Y-axis Scale"},
      {"text scale", 1, "S11", "LogMag", "dB", "abc", 2, 0, "Invalid Y-axis Scale"},
      {"infinite scale", 1, "S11", "LogMag", "dB", "1e999", 2, 0, "Invalid Y-axis Scale"},
      {"active not drawn", 3, "S11", "LogMag", "dB", "10", 4, 1, "Active channel must be Displayed"},
      {"active 3 in one", 1, "S11", "LogMag", "dB", "10", 2, 2, "Active channel must be Displayed"},
  };
  for (const Case& c : cases) {
    DisplayPara& dp = forms.displayPara();
    Enter(c.ch, c.param, c.format, c.units, c.scale);
    OptionButton* layouts[] = {dp.Option1, dp.Option2, dp.Option3, dp.Option4};
    layouts[c.layout - 1]->SetValue(true);
    dp.ActChSel->SetListIndex(c.active);
    dialogs->log.clear();
    // before is a copy, so the comparisons after the press show whether Apply wrote the record.
    const DisplayChannel before = state->display.Channels[c.ch];
    dp.ApplyDisplay->Press();
    // Exactly one message means a refusal stops at its first check and shows nothing more.
    ASSERT_EQ(dialogs->log.size(), 1u) << c.name;
    EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", MsgStyle::None, "Quorview2", c.message, MsgButtons::OK}))
        << c.name;
    const DisplayChannel& after = state->display.Channels[c.ch];
    EXPECT_EQ(after.Format, before.Format) << c.name;
    EXPECT_EQ(after.Units, before.Units) << c.name;
    EXPECT_EQ(after.ScaleDiv, before.ScaleDiv) << c.name;
    // The layout and active channel stay at the fixture's "one" and 1, although the controls chose
    // others.
    EXPECT_EQ(state->display.ChannelLayout, "one") << c.name;
    EXPECT_EQ(state->display.ActiveChannel, 1) << c.name;
  }
}

// A typed reference beyond the range of a number never becomes an infinity
// that is drawn and saved.
TEST_F(DisplayParaTest, ReferenceBeyondTheRangeOfANumberIsRefused) {
  // ±1e400 overflow a double and are refused. 1e308 is still finite and is stored as Val reads it.
  const struct {
    const char* ref;
    bool stored;
  } cases[] = {{"1e400", false}, {"-1e400", false}, {"1e308", true}, {"-2.5", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ref);
    DisplayPara& dp = forms.displayPara();
    // The reference is reset to 7 in each case, so a refusal shows as 7 surviving.
    state->display.Channels[1].RefValue = 7;
    Enter(1, "S11", "LogMag", "dB", "10");
    dp.REFinput->SetText(c.ref);
    dialogs->log.clear();
    dp.ApplyDisplay->Press();
    if (c.stored) {
      EXPECT_TRUE(dialogs->log.empty());
      EXPECT_EQ(state->display.Channels[1].RefValue, Val(c.ref));
    } else {
      EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{{"msgbox", MsgStyle::None, "Quorview2",
                                                              "Invalid Reference Value", MsgButtons::OK}}));
      EXPECT_EQ(state->display.Channels[1].RefValue, 7);
    }
  }
}

TEST_F(DisplayParaTest, TdIsAllowedOnOneChannelOnly) {
  // With 1024 points the count check passes, so the refusal comes from channel 1 already holding
  // TD.
  state->settings.NumPoints = 1024;
  state->display.Channels[1].Format = "TD";
  DisplayPara& dp = forms.displayPara();
  Enter(2, "S21", "TD", "U", "1");
  dp.Option1->SetValue(true);
  dp.ApplyDisplay->Press();
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "TD only allowed on one channel");
  // Channel 2 keeps the LogMag it held.
  EXPECT_EQ(state->display.Channels[2].Format, "LogMag");
  // Channel 1 itself may keep its TD, with every point count check passed.
  dialogs->log.clear();
  Enter(1, "S11", "TD", "mU", "1");
  dp.ApplyDisplay->Press();
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_EQ(state->display.Channels[1].Units, "mU");
}

TEST_F(DisplayParaTest, AcceptedEntriesAreStored) {
  struct Case {
    const char* param;
    const char* format;
    const char* units;
    const char* scale;
  } cases[] = {{"S21", "Group Delay", "us", "2.5"}, {"S22", "Smith", "dB", "0"}, {"S12", "Imag", "mU", "7"}};
  for (const Case& c : cases) {
    DisplayPara& dp = forms.displayPara();
    Enter(4, c.param, c.format, c.units, c.scale);
    // A reference that is not a number is not refused: it is stored as 0.
    dp.REFinput->SetText("abc");
    dp.ListRefPos->SetListIndex(2);
    dp.Option1->SetValue(true);
    // ActChSel index 3 is channel 4.
    dp.ActChSel->SetListIndex(3);
    dialogs->log.clear();
    dp.ApplyDisplay->Press();
    EXPECT_TRUE(dialogs->log.empty()) << c.format;
    const DisplayChannel& r = state->display.Channels[4];
    EXPECT_EQ(r.Param, c.param);
    EXPECT_EQ(r.Format, c.format);
    EXPECT_EQ(r.Units, c.units);
    EXPECT_EQ(r.ScaleDiv, Val(c.scale));
    EXPECT_EQ(r.RefValue, 0);  // "abc" reads as 0
    EXPECT_EQ(r.RefPos, 2);
    EXPECT_EQ(state->display.ChannelLayout, "all");
    // RedrawEvery follows the layout: 4 for "all", and 2 for "one-two" in the next test.
    EXPECT_EQ(state->run.RedrawEvery, 4);
    EXPECT_EQ(state->display.ActiveChannel, 4);
    for (int ch = 1; ch <= 4; ++ch) EXPECT_EQ(state->display.Channels[ch].IsActive, ToFlag(ch == 4));
  }
}

TEST_F(DisplayParaTest, ApplyShowsTheActivePlaneInMillimetresAndTheCaption) {
  // S21's stored plane is 12.5 mm. The plane units were ps, yet Apply shows the plane in mm (index
  // 1) as "12.500".
  state->settings.S21RefLength = 0.0125f;
  state->settings.S21RefDelay = 4.2e-11f;
  state->settings.RefPlaneUnits = "ps";
  DisplayPara& dp = forms.displayPara();
  Enter(2, "S21", "Phase", "deg", "45");
  dp.Option3->SetValue(true);
  dp.ActChSel->SetListIndex(1);
  dp.ApplyDisplay->Press();
  ASSERT_TRUE(dialogs->log.empty());
  EnhancePara& en = forms.enhancePara();
  EXPECT_EQ(en.ListRefPlaneInput->ListIndex(), 1);
  EXPECT_EQ(en.TimeInput->Text(), "12.500");
  // Active channel 2 measures S21, so S21's stored length and delay become the working plane.
  EXPECT_EQ(state->settings.RefPlaneLength, 0.0125f);
  EXPECT_EQ(state->settings.RefPlaneDelay, 4.2e-11f);
  EXPECT_EQ(en.Label4->Caption(), "Ch 2, measuring S21");
  EXPECT_EQ(state->display.ChannelLayout, "one-two");
  EXPECT_EQ(state->run.RedrawEvery, 2);
}

TEST_F(DisplayParaTest, ChangedParameterWithMemoryWarnsAndStillApplies) {
  // Choosing DisplayData and then DisplayMem_Data leaves data and memory shown, with channel 1's
  // memory stored for S11.
  forms.form1().DisplayData->SetValue(true);
  state->display.MemoryValid = kTrue;
  forms.form1().DisplayMem_Data->SetValue(true);
  state->display.Channels[1].MemoryStored = kTrue;
  state->display.Channels[1].MemParam = "S11";
  DisplayPara& dp = forms.displayPara();
  Enter(1, "S22", "LogMag", "dB", "10");
  dialogs->log.clear();
  // Changing to S22 warns once and stores S22 anyway.
  dp.ApplyDisplay->Press();
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "Warning: Parameter changed, memory trace cannot be displayed.");
  EXPECT_EQ(state->display.Channels[1].Param, "S22");
  // Showing data only, the memory does not matter.
  forms.form1().DisplayData->SetValue(true);
  dialogs->log.clear();
  Enter(1, "S21", "LogMag", "dB", "10");
  dp.ApplyDisplay->Press();
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_EQ(state->display.Channels[1].Param, "S21");
}

TEST_F(DisplayParaTest, AutoscaleProposesScaleAndReference) {
  struct Case {
    const char* name;
    const char* units;
    double low, high;
    const char* shownUnits;
    const char* scale;
    const char* ref;
  } cases[] = {
      {"U to mU", "U", -0.02, 0.02, "mU", "5.25", "0.00"},
      {"ps to us", "ps", 0, 2.5e6 * 8 / 1.05, "us", "2.50", "9.52"},
      {"dB stays, half to even", "dB", -40, -20, "dB", "2.62", "-30.00"},
      {"tiny scale", "dB", 1, 1.00001, "dB", "0.01", "1.00"},
      {"us to ps", "us", 0, 0.00008, "ps", "10.50", "40.00"},
  };
  for (const Case& c : cases) {
    DisplayChannel& ch = state->display.Channels[2];
    ch.Units = c.units;
    ch.RefPos = 1;
    // Channel 2's trace rises linearly from low to high over the 201 points.
    for (int i = 1; i <= 201; ++i) ch.TraceVal[i] = c.low + (c.high - c.low) * (i - 1) / 200.0;
    DisplayPara& dp = forms.displayPara();
    dp.CH2Select->SetValue(true);
    // dB is chosen in the list before the press, so the shown result comes from the stored units
    // in c.units and not from the list. For example, dB from -40 to -20 spans 20: 20/8×1.05 =
    // 2.625, shown as 2.62, with the reference at the middle, -30, and RefPos 4. A 40 mU span
    // gives 5.25 mU, and an 80 ps span gives 10.50 ps.
    dp.ListUnits->SetListIndex(5);
    dp.SelectAutoscale->Press();
    EXPECT_EQ(dp.ListUnits->List(dp.ListUnits->ListIndex()), c.shownUnits) << c.name;
    EXPECT_EQ(dp.SensInput->Text(), c.scale) << c.name;
    EXPECT_EQ(dp.REFinput->Text(), c.ref) << c.name;
    EXPECT_EQ(dp.ListRefPos->ListIndex(), 4) << c.name;
    EXPECT_EQ(ch.RefPos, 4) << c.name;
    EXPECT_EQ(ch.Units, c.units) << c.name;  // only Apply stores the units
    // Going back to channel 1 makes the next case's CH2Select a real change that reloads the
    // record.
    dp.CH1Select->SetValue(true);
  }
}

TEST_F(DisplayParaTest, AutoscaleOfAFlatTraceChangesNothing) {
  DisplayChannel& ch = state->display.Channels[1];
  ch.RefPos = 1;
  // Every point is equal, so the span is zero, and Autoscale leaves the controls and the stored
  // RefPos untouched.
  for (int i = 1; i <= 201; ++i) ch.TraceVal[i] = -3;
  DisplayPara& dp = forms.displayPara();
  dp.CH1Select->SetValue(true);
  dp.SensInput->SetText("7");
  dp.REFinput->SetText("8");
  dp.ListRefPos->SetListIndex(6);
  dp.SelectAutoscale->Press();
  EXPECT_EQ(dp.SensInput->Text(), "7");
  EXPECT_EQ(dp.REFinput->Text(), "8");
  EXPECT_EQ(dp.ListRefPos->ListIndex(), 6);
  EXPECT_EQ(ch.RefPos, 1);
}

TEST_F(DisplayParaTest, EveryWayOfClosingHidesAndRestartsTheReceiverTimer) {
  Form1& f1 = forms.form1();
  DisplayPara& dp = forms.displayPara();
  // Opening through SetDisplay shows the window and stops Timer1. Each way of closing must start
  // it again.
  auto reopen = [&] {
    f1.SetDisplay->Press();
    ASSERT_TRUE(dp.isVisible());
    ASSERT_FALSE(f1.Timer1.Enabled());
  };
  reopen();
  // Opening chooses the first channel, so Apply always has a target.
  EXPECT_TRUE(dp.CH1Select->Value());
  dp.CloseDisplayPara->Press();
  EXPECT_FALSE(dp.isVisible());
  EXPECT_TRUE(f1.Timer1.Enabled());
  reopen();
  // The close box and Escape both go through reject.
  dp.close();  // close box
  EXPECT_FALSE(dp.isVisible());
  EXPECT_TRUE(f1.Timer1.Enabled());
  // Closing only hides: the same instance comes back.
  EXPECT_EQ(&forms.displayPara(), &dp);
  reopen();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&dp, &escape);
  EXPECT_FALSE(dp.isVisible());
  EXPECT_TRUE(f1.Timer1.Enabled());
}

}  // namespace
}  // namespace qv
