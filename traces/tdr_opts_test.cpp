/*
 * Drives the time-domain options window through its buttons and boxes, then checks three things:
 * what Apply writes into the shared State's settings, which message boxes it records, and what the
 * boxes show afterwards. Each test gets a fresh State with defaults, a plan showing S11, S21, S12
 * and S22, and a blank 800 by 600 graph picture. ProgramForms, built over that State, hands out
 * the window. The tests cover the load defaults, clamping and refusal of the typed time range, the
 * window function with its Kaiser order, and the dc termination. They also cover the difference
 * between hiding the window and unloading it through its close box.
 */
#include "traces/tdr_opts.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cfloat>
#include <memory>
#include <optional>
#include <string>

#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file.h"
#include "platform/messages.h"
#include "tests/display_setup.h"
#include "tests/qt_app.h"
#include "tests/state_file_fixtures.h"

namespace qv {
namespace {

class TdrOptsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Qt application has to exist before ProgramForms creates any widget.
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    state->settings.ScreenScaleX = state->settings.ScreenScaleY = 1;
    testing::SetPlanAndChannels(*state, 3e6, 3e6, 1024, "one", {"S11", "S21", "S12", "S22"});
    PictureBox& pic = *forms.form1().PicGraph;
    pic.Image() = QImage(800, 600, QImage::Format_RGB32);
    pic.StoreBackground();
  }
  // State is declared before forms because forms is built over *state, and members initialise in
  // declaration order.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  // Message boxes are recorded in dialogs->log rather than shown, so a test can compare their
  // style, title, text and buttons.
  ScopedScriptedDialogs dialogs;
};

// A freshly loaded window shows the full range from -5 to 161.667 ns, Kaiser order 5, 50 ohms and
// Auto termination, with none of the three window functions selected.
void ExpectLoadDefaults(TDR_Opts& td) {
  EXPECT_EQ(td.Text1->Text(), "-5.000");
  EXPECT_EQ(td.Text2->Text(), "161.667");
  EXPECT_EQ(td.Text4->Text(), "5");
  EXPECT_EQ(td.Text3->Text(), "50.00");
  EXPECT_TRUE(td.Option4->Value());
  EXPECT_FALSE(td.Option5->Value());
  EXPECT_TRUE(td.Option6->Value());
  EXPECT_FALSE(td.Option1->Value() || td.Option2->Value() || td.Option3->Value());
}

TEST_F(TdrOptsTest, LoadShowsTheFullRangeAndAutoTermination) {
  TDR_Opts& td = forms.tdrOpts();
  EXPECT_EQ(td.Caption(), "Time Domain Options");
  ExpectLoadDefaults(td);
  // Typing into a time box chooses the typed range.
  td.Text1->SetText("1");
  EXPECT_TRUE(td.Option5->Value());
}

TEST_F(TdrOptsTest, FullRangeStoresTheSinglePrecisionStopTime) {
  TDR_Opts& td = forms.tdrOpts();
  // With nothing typed, Apply takes the full range.
  td.Command1->Press();
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_EQ(state->settings.TdT1, -5);
  // The stop time is stored as the single-precision value nearest 161.667, widened to double, so
  // an exact comparison needs 161.66700744628906. The step divides the span by 1023: (161.667 + 5)
  // / 1023 is about 0.163 ns.
  EXPECT_EQ(state->settings.TdT2, 161.66700744628906);
  EXPECT_EQ(state->settings.TdStep, (161.66700744628906 + 5) / 1023);
  EXPECT_EQ(td.Text1->Text(), "-5.000");
  EXPECT_EQ(td.Text2->Text(), "161.667");
  EXPECT_EQ(state->settings.TdDcMode, "Auto");
}

TEST_F(TdrOptsTest, TypedRangeIsClampedCheckedAndStored) {
  struct Case {
    const char* t1;
    const char* t2;
    const char* message;  // nullptr: accepted
    double storedT1, storedT2;
    const char* box1;
    const char* box2;
  } cases[] = {
      {"-20", "100", nullptr, -5, 100, "-5.000", "100.000"},
      {"10", "176.667", nullptr, 10, 176.66700744628906, "10.000", "176.667"},
      {"200", "400", nullptr, 200, 328.3330078125, "200.000", "328.333"},
      {"abc", "12.5", nullptr, 0, 12.5, "0.000", "12.500"},
      {"10", "200", "Span cannot be > 166.667 ns", 0, 0, "10", "200"},
      {"20", "20", "T2 must greater than T1", 0, 0, "20", "20"},
      {"20", "-1e300", "T2 must greater than T1", 0, 0, "20", "-1e300"},
      {"1e300", "100", "T2 must greater than T1", 0, 0, "1e300", "100"},
  };
  // The cases, read in order: a T1 below -5 is raised to -5, and a span of exactly 166.667 is
  // accepted. With T1 at 200, a T2 of 400 is stored as 328.333 and no message follows. Text that
  // is no number reads as 0. A span of 190 is refused with a plain message, and a T2 not above T1
  // is refused with an exclamation. A refused pair leaves both boxes as typed.
  for (const Case& c : cases) {
    TDR_Opts& td = forms.tdrOpts();
    // Zeroing before each press lets a refused Apply show up as TdT2 still being 0.
    state->settings.TdT1 = state->settings.TdT2 = state->settings.TdStep = 0;
    td.Text1->SetText(c.t1);
    td.Text2->SetText(c.t2);
    // The log is cleared after typing, so only what Apply shows is checked.
    dialogs->log.clear();
    td.Command1->Press();
    if (c.message) {
      ASSERT_EQ(dialogs->log.size(), 1u) << c.t1 << " " << c.t2;
      // Only the "T2 must greater than T1" message carries the exclamation style; the span message
      // has none.
      const MsgStyle style =
          std::string(c.message).starts_with("T2") ? MsgStyle::Exclamation : MsgStyle::None;
      EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", style, "TD Options", c.message, MsgButtons::OK}));
      EXPECT_EQ(state->settings.TdT2, 0) << c.t1 << " " << c.t2;
    } else {
      EXPECT_TRUE(dialogs->log.empty()) << c.t1 << " " << c.t2;
      EXPECT_EQ(state->settings.TdT1, c.storedT1) << c.t1 << " " << c.t2;
      EXPECT_EQ(state->settings.TdT2, c.storedT2) << c.t1 << " " << c.t2;
      EXPECT_EQ(state->settings.TdStep, (c.storedT2 - c.storedT1) / 1023);
    }
    EXPECT_EQ(td.Text1->Text(), c.box1);
    EXPECT_EQ(td.Text2->Text(), c.box2);
  }
}

TEST_F(TdrOptsTest, WindowFunctionAndKaiserOrder) {
  struct Case {
    int option;  // 1..3
    const char* order;
    const char* window;
    int storedOrder;
    const char* box;
  } cases[] = {
      {3, "-3.7", "KaiserB", 3, "3"}, {3, "0.4", "KaiserB", 1, "1"}, {3, "25", "KaiserB", 10, "10"},
      {3, "x", "KaiserB", 1, "1"},    {1, "25", "Rect", 1, "25"},    {2, "7", "RaisedCos", 1, "7"},
  };
  // With KaiserB chosen, the order is stored and the box rewritten: -3.7 ends as 3, 0.4 as 1, 25
  // as 10 and "x" as 1. With Rect or RaisedCos the order keeps the 1 set before the press, and the
  // box keeps its text.
  for (const Case& c : cases) {
    TDR_Opts& td = forms.tdrOpts();
    OptionButton* options[] = {td.Option1, td.Option2, td.Option3};
    options[c.option - 1]->SetValue(true);
    // Resetting to 1 shows whether Apply stored an order at all.
    state->settings.TdKaiserOrder = 1;
    td.Text4->SetText(c.order);
    td.Command1->Press();
    EXPECT_EQ(state->settings.TdWindow, c.window) << c.order;
    EXPECT_EQ(state->settings.TdKaiserOrder, c.storedOrder) << c.order;
    EXPECT_EQ(td.Text4->Text(), c.box) << c.order;
  }
}

TEST_F(TdrOptsTest, DcTermination) {
  struct Case {
    int option;  // 6..9
    const char* resistance;
    const char* mode;
    float stored;
  } cases[] = {{9, "75.5", "Res", 75.5f}, {8, "1", "Short", 75.5f}, {7, "1", "Open", 75.5f},
               {6, "1", "Auto", 75.5f},   {9, "-3", "Res", -3.0f},   {9, "1e300", "Res", FLT_MAX}};
  // The cases run in order over one state, so the 75.5 stored by the first case is what Short,
  // Open and Auto leave behind; only Res stores the resistance. A negative value is stored as it
  // is, and 1e300 ends as FLT_MAX, the largest float.
  for (const Case& c : cases) {
    TDR_Opts& td = forms.tdrOpts();
    OptionButton* options[] = {td.Option6, td.Option7, td.Option8, td.Option9};
    options[c.option - 6]->SetValue(true);
    td.Text3->SetText(c.resistance);
    td.Command1->Press();
    EXPECT_EQ(state->settings.TdDcMode, c.mode) << c.resistance;
    EXPECT_EQ(state->settings.TdDcResistance, c.stored) << c.resistance;
  }
}

TEST_F(TdrOptsTest, RefusedRangeAppliesNothingElse) {
  state->settings.TdWindow = "Rect";
  state->settings.TdDcMode = "Auto";
  TDR_Opts& td = forms.tdrOpts();
  td.Option3->SetValue(true);
  td.Option8->SetValue(true);
  td.Text1->SetText("10");
  td.Text2->SetText("200");
  // The 190 ns span is refused, and the KaiserB and Short choices made in the same window must not
  // reach the settings either.
  td.Command1->Press();
  EXPECT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(state->settings.TdWindow, "Rect");
  EXPECT_EQ(state->settings.TdDcMode, "Auto");
}

TEST_F(TdrOptsTest, CloseWindowKeepsTheEntriesTheCloseBoxStartsAgain) {
  TDR_Opts& td = forms.tdrOpts();
  // SetDomain on the main window shows this window.
  forms.form1().SetDomain->Press();
  ASSERT_TRUE(td.isVisible());
  td.Option2->SetValue(true);
  td.Option9->SetValue(true);
  td.Text1->SetText("3");
  td.Text2->SetText("30");
  td.Command1->Press();
  // Close Window hides the window but keeps its options and boxes, including the Text2 that Apply
  // reformatted.
  td.Command2->Press();
  EXPECT_FALSE(td.isVisible());
  EXPECT_TRUE(td.Option2->Value());
  EXPECT_EQ(td.Text2->Text(), "30.000");

  forms.form1().SetDomain->Press();
  // close() goes the close-box way, which unloads the window, so its boxes come back with their
  // load defaults.
  td.close();
  EXPECT_FALSE(td.isVisible());
  ExpectLoadDefaults(td);
  // The applied settings are not the window's: they stay.
  EXPECT_EQ(state->settings.TdT2, 30);
  EXPECT_EQ(state->settings.TdWindow, "RaisedCos");
  EXPECT_EQ(state->settings.TdDcMode, "Res");
}

// A state file loaded after the window was unloaded shows its settings in the
// fresh window, and Apply takes them over unchanged.
TEST_F(TdrOptsTest, LoadedSettingsShowInAReloadedWindowAndApplyKeepsThem) {
  forms.tdrOpts().close();
  // Unloading first means the state file's settings arrive with no window loaded, and they appear
  // when tdrOpts() loads it again.
  ReadCalFile(forms, testing::StateFixture("current.cal"));
  TDR_Opts& td = forms.tdrOpts();
  ASSERT_TRUE(td.Option8->Value());
  ASSERT_TRUE(td.Option3->Value());
  ASSERT_EQ(td.Text4->Text(), "6");
  const Settings loaded = state->settings;
  dialogs->log.clear();
  td.Command1->Press();
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_EQ(state->settings.TdWindow, loaded.TdWindow);
  EXPECT_EQ(state->settings.TdKaiserOrder, loaded.TdKaiserOrder);
  EXPECT_EQ(state->settings.TdDcMode, "Short");
  // Apply stores the stop time as the same single-precision 161.667 as in the full-range test.
  EXPECT_EQ(state->settings.TdT2, 161.66700744628906);
}

}  // namespace
}  // namespace qv
