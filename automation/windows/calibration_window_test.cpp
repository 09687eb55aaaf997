/*
 * Tests the calibration window's model and its dialog against an emulated instrument through the
 * library's shared state. Each test sets plan entries, calibration steps or stored terms, queues
 * answers for the message boxes, then calls ApplyPlan, ApplyCal or SelectCal "?" and compares the
 * instrument plan, the entry texts, the recorded messages and the calibration flags. The fixture's
 * model() and shared() reach into the same context the window and the library members use, so a
 * change made through one shows through the other. Tests that open real windows drive them from a
 * SetWindowDriver callback and set QUORVIEW_UNATTENDED through ScopedUnattended for the test's
 * duration.
 */
#include "automation/windows/calibration_window.h"

#include "calibration/iso_method.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

#include "automation/cal_file.h"
#include "automation/library_test_support.h"
#include "automation/plan_reconcile.h"
#include "automation/windows/one_kit_prompts.h"
#include "automation/windows/window_host.h"

namespace qv::lib {
namespace {

using testing::LibraryTest;

// A NaN directivity in a case turns off the check on point 1's directivity term (see the isnan
// test in the loop).
constexpr double kNoCheck = std::numeric_limits<double>::quiet_NaN();
// Expected messages are compared as "title|text", so each constant carries the dialog title before
// the bar.
constexpr const char* kKeep = "Test Signals|Keep existing Cal (interpolate new points)?";
constexpr const char* kTooSmall =
    "Test Signals|The freq step required is too small. Click YES to increase the span or NO to reduce number of "
    "sweep points.";

// SetUp connects to the emulator, so every test starts with an instrument unless it resets the
// context and builds a new library object.
class CalibrationWindowTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
  }
  CalibrationWindowModel& model() { return q->context().calibration; }
  State& shared() { return st().shared; }

  // A 101-point S11 calibration from 10 MHz to 1 GHz whose backed-up
  // directivity is the frequency in GHz (a spline keeps a straight line), and
  // whose terms in use hold 5 everywhere.
  void StoreCalibration() {
    // Point p sits at 10 MHz + (p-1) × 9.9 MHz, so point 1 backs up 0.01 and point 101 backs up
    // 1.0; the terms in use hold 5, which tells a dropped calibration (5 stays) from a restored
    // one (0.01) or a re-interpolated one.
    CalData& cal = shared().cal;
    cal.CalPresent = cal.CalS11On = kTrue;
    cal.CalTypeName = "S11";
    cal.CalStartFreq = 10e6;
    cal.CalStopFreq = 1000e6;
    cal.CalFreqStep = 9.9e6;
    cal.CalNumPoints = 101;
    for (int p = 1; p <= 101; ++p) {
      cal.Bak.EDFRe[p] = (10e6 + (p - 1) * 9.9e6) / 1e9;
      cal.Terms.EDFRe[p] = 5;
    }
  }
};

// The plan frame's Apply, entry by entry: rounding and range corrections,
// the 1024-point grid, the step question answered both ways, and an applied
// calibration kept (re-interpolated or restored) or dropped.
TEST_F(CalibrationWindowTest, ApplyTurnsThePlanEntriesIntoTheInstrumentsPlan) {
  // Case fields: the plan entries as typed, the answers queued for the questions Apply asks, and
  // the expected plan in Hz with the texts, the points index and the messages shown afterwards.
  struct Case {
    const char* what;
    bool calibrated;
    const char* start;
    const char* stop;
    bool mhz;
    int pointsIndex;
    std::vector<MsgResult> answers;
    // Expected.
    double startHz, stopHz, stepHz;
    int points, shownIndex;
    const char *text1, *text2, *text3;
    std::vector<std::string> messages;
    bool sweepChanged, s11Applied;
    double directivityAtPoint1;
  };
  // These two messages have an empty title, so the expected "title|text" form starts with the bar.
  const std::string startOutside = std::string("|") + kStartOutsideCal;
  const std::string stopOutside = std::string("|") + kStopOutsideCal;
  // Worked numbers for these cases: the step is the span over points-1, e.g. (1000-3)/100 = 9.97
  // MHz; with 51 points, (100.0024-3)/50 = 1.940048 MHz becomes 1.9400 and the stop becomes 3 + 50
  // × 1.94 = 100 MHz, while 1.94005 becomes 1.9401 and the stop becomes 100.005 MHz; 1024 points ×
  // 3 MHz gives 3072 MHz; at a 100 Hz step, 101 points span 10 kHz, 801 points span 80 kHz and 51
  // points span 5 kHz.
  const Case cases[] = {
      {"MHz entry", false, "10", "1000", true, 1, {}, 10e6, 1000e6, 9.9e6, 101, 1, "10.0000", "1000.0000", "9.9000", {},
       false, false, kNoCheck},
      {"kHz entry", false, "3000", "5000", false, 2, {}, 3e6, 5e6, 10e3, 201, 2, "3000.0", "5000.0", "10.0", {}, false,
       false, kNoCheck},
      {"start below range", false, "0.5", "1000", true, 1, {}, 3e6, 1000e6, 9.97e6, 101, 1, "3.0000", "1000.0000",
       "9.9700", {"Sweep Freq Set|Start Freq < 3MHz"}, false, false, kNoCheck},
      {"start and stop above range", false, "4000", "5000", true, 1, {}, 3.08e6, 3080e6, 30.7692e6, 101, 1, "3.0800",
       "3080.0000", "30.7692", {"Sweep Freq Set|Start Freq > 3.08GHz", "Sweep Freq Set|Stop Freq > 3.08GHz"}, false,
       false, kNoCheck},
      {"stop equal to start", false, "100", "100", true, 1, {}, 100e6, 3080e6, 29.8e6, 101, 1, "100.0000",
       "3080.0000", "29.8000", {"Sweep Freq Set|Stop Frequency < Start Frequency"}, false, false, kNoCheck},
      {"start 40 Hz over rounds down", false, "3.00004", "1000", true, 1, {}, 3e6, 1000e6, 9.97e6, 101, 1, "3.0000",
       "1000.0000", "9.9700", {}, false, false, kNoCheck},
      {"stop 400 Hz over a kHz rounds down", false, "3", "100.0024", true, 0, {}, 3e6, 100e6, 1.94e6, 51, 0, "3.0000",
       "100.0000", "1.9400", {}, false, false, kNoCheck},
      {"stop 500 Hz over a kHz rounds up", false, "3", "100.0025", true, 0, {}, 3e6, 100.005e6, 1.9401e6, 51, 0, "3.0000",
       "100.0050", "1.9401", {}, false, false, kNoCheck},
      {"1024 points take the time-domain grid", false, "10", "20", true, 5, {}, 3e6, 3072e6, 3e6, 1024, 5, "3.0000",
       "3072.0000", "3.0000", {}, false, false, kNoCheck},
      {"step too small, No: fewer points", false, "3", "3.01", true, 4, {MsgResult::No}, 3e6, 3.01e6, 100, 101, 1,
       "3.0000", "3.0100", "0.0001", {kTooSmall}, false, false, kNoCheck},
      {"step too small, Yes: wider span", false, "3", "3.01", true, 4, {MsgResult::Yes}, 3e6, 3.08e6, 100, 801, 4,
       "3.0000", "3.0800", "0.0001", {kTooSmall}, false, false, kNoCheck},
      {"too small even for 51 points: the stop moves out", false, "3", "3.001", true, 1, {MsgResult::No}, 3e6,
       3.005e6, 100, 51, 0, "3.0000", "3.0050", "0.0001", {kTooSmall}, false, false, kNoCheck},
      {"no span at the top of the range", false, "3080", "3080", true, 0, {MsgResult::No}, 3079.9949e6, 3079.9999e6,
       100, 51, 0, "3079.9949", "3079.9999", "0.0001",
       {"Sweep Freq Set|Stop Frequency < Start Frequency", kTooSmall}, false, false, kNoCheck},
      {"calibration kept inside its span: re-interpolated", true, "20", "500", true, 1, {MsgResult::Yes}, 20e6,
       500e6, 4.8e6, 101, 1, "20.0000", "500.0000", "4.8000", {kKeep}, true, true, 0.02},
      {"calibration kept on its own plan: restored", true, "10", "1000", true, 1, {MsgResult::Yes}, 10e6, 1000e6,
       9.9e6, 101, 1, "10.0000", "1000.0000", "9.9000", {kKeep}, false, true, 0.01},
      {"calibration kept, start outside: its plan back, in MHz", true, "5000", "500000", false, 2, {MsgResult::Yes},
       10e6, 1000e6, 9.9e6, 101, 1, "10.0000", "1000.0000", "9.9000", {kKeep, startOutside}, false, true, 0.01},
      {"calibration kept, both ends outside", true, "5", "2000", true, 1, {MsgResult::Yes}, 10e6, 1000e6, 9.9e6, 101,
       1, "10.0000", "1000.0000", "9.9000", {kKeep, startOutside, stopOutside}, false, true, 0.01},
      {"calibration dropped", true, "20", "500", true, 1, {MsgResult::No}, 20e6, 500e6, 4.8e6, 101, 1, "20.0000",
       "500.0000", "4.8000", {kKeep}, false, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CalData& cal = shared().cal;
    // The calibration is reset for each case, so a case without one never inherits the previous
    // case's kept or dropped terms.
    cal = CalData{};
    if (c.calibrated) StoreCalibration();
    // Cleared so that the last check in the loop proves this Apply loaded the plan.
    shared().run.SweepLoaded = kFalse;
    CalibrationWindowModel::PlanEntry& plan = model().Plan();
    plan.Text1 = c.start;
    plan.Text2 = c.stop;
    plan.MHz = c.mhz;
    // List index 0, 1, 2, 4 and 5 stand for 51, 101, 201, 801 and 1024 points in these cases.
    plan.PntsCombo.ListIndex = c.pointsIndex;
    dialogs->log.clear();
    // The answers are queued before Apply runs; a case that expects a question and queues none
    // would leave it unanswered.
    dialogs->msgAnswers.assign(c.answers.begin(), c.answers.end());

    model().ApplyPlan();

    const Settings& set = shared().settings;
    EXPECT_DOUBLE_EQ(set.StartFreq, c.startHz);
    EXPECT_DOUBLE_EQ(set.StopFreq, c.stopHz);
    EXPECT_DOUBLE_EQ(set.FreqStep, c.stepHz);
    EXPECT_EQ(set.NumPoints, c.points);
    EXPECT_EQ(plan.PntsCombo.ListIndex, c.shownIndex);
    EXPECT_EQ(plan.Text1, c.text1);
    EXPECT_EQ(plan.Text2, c.text2);
    EXPECT_EQ(plan.Text3, c.text3);
    std::vector<std::string> shown;
    // Each recorded message is flattened to "title|text" so the whole sequence, order included, is
    // compared at once.
    for (const RecordedMessage& m : dialogs->log) shown.push_back(m.title + "|" + m.text);
    EXPECT_EQ(shown, c.messages);
    // CalSweepChanged is set only when the kept calibration is re-interpolated onto a new plan; a
    // restored plan leaves it clear.
    EXPECT_EQ(IsSet(cal.CalSweepChanged), c.sweepChanged);
    EXPECT_EQ(IsSet(cal.CalS11On), c.s11Applied);
    if (!std::isnan(c.directivityAtPoint1)) {
      EXPECT_NEAR(cal.Terms.EDFRe[1], c.directivityAtPoint1, 1e-6);
    }
    EXPECT_TRUE(IsSet(shared().run.SweepLoaded));
  }
}

// The level list shows the level in force when the window loads, so an
// Apply that only changes the plan keeps it.
TEST_F(CalibrationWindowTest, TheLevelListStartsAtThePort1LevelInForce) {
  // A fresh library object is built so the window model reads the port-1 level only after it is
  // set below.
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  ASSERT_EQ(FindEmulator(), 3);
  shared().settings.Port1Level = -7;
  // Index 7 for -7 dBm; the SelectCal test below also picks index 3 and sees -3 in the plan, so
  // index n shows -n dBm.
  EXPECT_EQ(model().LvlCombo().ListIndex, 7);
  model().Plan().Text1 = "10";
  model().Plan().Text2 = "1000";
  model().ApplyPlan();
  // Apply sends the level shown in the list, which is still the one in force, so only the plan
  // changes.
  EXPECT_EQ(shared().settings.Port1Level, -7);
}

// A plan counts as loaded only when the instrument took all of it, whichever
// way it was sent.
TEST_F(CalibrationWindowTest, APlanIsMarkedLoadedOnlyWhenTheInstrumentTookIt) {
  const std::string file = TempFile("loaded.cal");
  ASSERT_EQ(q->SetFreqPlan(10.0, 9.9, std::int16_t(101), std::int16_t(0)), "OK");
  // The file is saved while the emulator still answers, so LoadCal below gets a file whose plan
  // was loaded.
  ASSERT_EQ(q->SaveCal(file), "OK");  // a file whose plan was loaded
  struct Case {
    const char* what;
    std::function<void()> load;
  };
  const Case cases[] = {
      {"the window's Apply", [&] {
         model().Plan().Text1 = "10";
         model().Plan().Text2 = "1000";
         model().ApplyPlan();
       }},
      {"SetFreqPlan", [&] { EXPECT_EQ(q->SetFreqPlan(10.0, 9.9, std::int16_t(101), std::int16_t(0)), "OK"); }},
      {"LoadCal", [&] { EXPECT_EQ(q->LoadCal(file), "OK"); }},
  };
  // From here on the emulator does not reply to "Q", so each load path must report "No Response"
  // and leave SweepLoaded clear.
  emu.addFault(emu::Fault::noReply("Q"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared before each path so one path's success cannot hide another's failure.
    shared().run.SweepLoaded = kFalse;
    dialogs->log.clear();
    c.load();
    EXPECT_FALSE(IsSet(shared().run.SweepLoaded));
    EXPECT_NE(std::find(Messages().begin(), Messages().end(), "critical|Load Freq Sweep|No Response"),
              Messages().end());
  }
  // The temporary calibration file is removed once every load path has been tried.
  std::filesystem::remove(file);
}

// Apply without an instrument: the plan takes the entries and is shown, but
// is not loaded, and the steps measured, the plan marked loaded and the
// display's memory and limits stay as they were.
TEST_F(CalibrationWindowTest, ApplyWithoutAnInstrumentTakesThePlanAndLoadsNothing) {
  // Resetting the context and building the library without a port search leaves CommPort at 0, the
  // no-instrument case.
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();  // no port searched: no instrument
  State& s = shared();
  ASSERT_EQ(s.link.CommPort, 0);
  CalibrationWindowModel::PlanEntry& plan = model().Plan();
  plan.Text1 = "10";
  plan.Text2 = "1000";
  plan.MHz = true;
  plan.PntsCombo.ListIndex = 1;
  // These flags are set beforehand so that the checks after Apply show it left them alone.
  model().steps.LoadDone = kTrue;
  s.run.SweepLoaded = kTrue;
  s.display.MemoryValid = s.display.LimitsEnabled = kTrue;
  dialogs->log.clear();

  model().ApplyPlan();

  EXPECT_EQ(Messages(), std::vector<std::string>{"exclamation|Sweep Freq Set|No Instrument Connected"});
  // The entries are still taken into the plan and shown, here with a step of (1000-10)/100 = 9.9
  // MHz.
  EXPECT_DOUBLE_EQ(s.settings.StartFreq, 10e6);
  EXPECT_DOUBLE_EQ(s.settings.StopFreq, 1000e6);
  EXPECT_DOUBLE_EQ(s.settings.FreqStep, 9.9e6);
  EXPECT_EQ(s.settings.NumPoints, 101);
  EXPECT_EQ(plan.Text3, "9.9000");
  EXPECT_TRUE(IsSet(model().steps.LoadDone));
  EXPECT_TRUE(IsSet(s.run.SweepLoaded));
  EXPECT_TRUE(IsSet(s.display.MemoryValid));
  EXPECT_TRUE(IsSet(s.display.LimitsEnabled));
}

// Apply Cal refuses an incomplete calibration, and a click with no type
// selected, with a message and nothing changed; the S21 type asks about a
// missing isolation step and goes on only on Yes.
TEST_F(CalibrationWindowTest, ApplyCalRefusesWhatItCannotComputeAndChangesNothing) {
  using F = Flag CalibrationSteps::*;
  // Member pointers let each case list its completed standards and let the loop set or check them
  // on one CalibrationSteps object.
  const F kLoad = &CalibrationSteps::LoadDone, kShort = &CalibrationSteps::ShortDone,
          kOpen = &CalibrationSteps::OpenDone, kThru = &CalibrationSteps::ThroughDone,
          kIso = &CalibrationSteps::IsolationDone;
  struct Case {
    WindowCalType type;
    std::vector<F> done;
    std::vector<MsgResult> answers;
    std::string message;
  };
  // The last case answers No to the isolation question, so it must change nothing, like the
  // refusals.
  const Case cases[] = {
      {WindowCalType::None, {kLoad, kShort, kOpen, kThru, kIso}, {},
       "exclamation|Apply Calibration|Select a calibration type first"},
      {WindowCalType::S11, {kLoad, kShort}, {}, "exclamation|Apply Calibration|S11 Calibration Not Complete"},
      {WindowCalType::S11S21, {kLoad, kShort, kOpen, kThru}, {}, "exclamation|Apply Calibration|Calibration Not Complete"},
      {WindowCalType::Insertable, {kLoad, kShort, kOpen, kIso}, {},
       "exclamation|Apply Calibration|Calibration Not Complete"},
      {WindowCalType::S21, {kIso}, {}, "exclamation|Apply Calibration|Through Cal Not Done"},
      {WindowCalType::S21, {kThru}, {MsgResult::No}, "none|Apply Calibration|Isolation Not Done. Continue?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    model().SelectType(c.type);
    ASSERT_EQ(model().Type(), c.type);
    CalibrationSteps& steps = model().steps;
    // Each case starts with no standard done, then marks only those it lists.
    steps.ClearAll();
    for (F f : c.done) steps.*f = kTrue;
    CalData& cal = shared().cal;
    // An applied S11 calibration, a changed sweep and a reference length are set so that any
    // change made by a refused Apply would show.
    cal.CalS11On = kTrue;
    cal.CalTypeName = "S11";
    cal.CalSweepChanged = kTrue;
    shared().settings.S21RefLength = 0.25f;
    dialogs->log.clear();
    dialogs->msgAnswers.assign(c.answers.begin(), c.answers.end());

    model().ApplyCal();

    EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
    // The done flags must come out exactly as the case set them: a refusal clears none and sets
    // none.
    for (F f : {kLoad, kShort, kOpen, kThru, kIso})
      EXPECT_EQ(IsSet(steps.*f), std::find(c.done.begin(), c.done.end(), f) != c.done.end());
    EXPECT_TRUE(IsSet(cal.CalS11On));
    EXPECT_FALSE(IsSet(cal.CalS21On));
    EXPECT_EQ(cal.CalTypeName, "S11");
    EXPECT_TRUE(IsSet(cal.CalSweepChanged));
    EXPECT_EQ(shared().settings.S21RefLength, 0.25f);
  }

  // Yes to the isolation question applies the through alone: no leakage.
  CalData& cal = shared().cal;
  // A through term of 0.5 and a leakage term of 0.1 at every point show what Apply does with each
  // when isolation is skipped.
  for (int p = 1; p <= shared().settings.NumPoints; ++p) {
    cal.Terms.ETFRe[p] = 0.5;
    cal.Terms.EXFRe[p] = 0.1;
  }
  model().steps.ClearAll();
  model().steps.ThroughDone = kTrue;
  dialogs->msgAnswers = {MsgResult::Yes};
  model().ApplyCal();
  EXPECT_TRUE(IsSet(cal.CalS21On));
  EXPECT_FALSE(IsSet(cal.CalS11On));
  EXPECT_EQ(cal.CalTypeName, "S21");
  EXPECT_EQ(cal.Terms.ETFRe[1], 0.5);
  // With no isolation standard the leakage term is zeroed while the through term stays.
  EXPECT_EQ(cal.Terms.EXFRe[1], 0);
  // A successful Apply clears the done flag, resets the sweep-changed mark and sets the S21
  // reference length to 0.
  EXPECT_FALSE(IsSet(model().steps.ThroughDone));
  EXPECT_FALSE(IsSet(cal.CalSweepChanged));
  EXPECT_EQ(shared().settings.S21RefLength, 0.0f);
}

// Sets QUORVIEW_UNATTENDED for a scope and afterwards puts back the earlier value, or removes the
// variable if there was none.
class ScopedUnattended {
 public:
  explicit ScopedUnattended(const char* value) {
    // The old value is copied into a string, since the pointer getenv returns may not stay valid
    // once setenv runs.
    if (const char* old = std::getenv("QUORVIEW_UNATTENDED")) old_ = old;
    setenv("QUORVIEW_UNATTENDED", value, 1);
  }
  ~ScopedUnattended() { old_ ? setenv("QUORVIEW_UNATTENDED", old_->c_str(), 1) : unsetenv("QUORVIEW_UNATTENDED"); }

 private:
  std::optional<std::string> old_;
};

// SelectCal "?" shows the window over the model: it opens with the plan and
// level in force, its entries and buttons work on the same values the
// members use, and Close hides it.
TEST_F(CalibrationWindowTest, SelectCalShowsTheWindowOverTheSameValues) {
  ScopedUnattended attended("");
  ASSERT_EQ(q->SetFreqPlan(10.0, 9.9, std::int16_t(101), std::int16_t(-5)), "OK");
  bool shown = false;
  // The driver runs while SelectCal shows the window, so every check in it sees the window and the
  // model in the same state.
  SetWindowDriver([&](QDialog& dialog) {
    shown = true;
    auto& w = dynamic_cast<Calibration&>(dialog);
    EXPECT_EQ(w.windowTitle().toStdString(), "Calibration");
    EXPECT_EQ(w.Text1->Text(), "10.000");
    EXPECT_EQ(w.Text2->Text(), "1000.000");
    EXPECT_EQ(w.PntsCombo->Text(), "101");
    EXPECT_EQ(w.LvlCombo->Text(), "-5");

    w.Text1->SetText("20");
    w.Text2->SetText("500");
    w.PntsCombo->SetListIndex(0);
    w.LvlCombo->SetListIndex(3);
    w.Command1->Press();
    // The plan is start, stop, step, points, level: (500-20)/50 = 9.6 MHz with 51 points, and list
    // index 3 sends -3 dBm.
    EXPECT_EQ(q->GetInfo("FREQPLAN"), "20000000,500000000,9600000,51,-3");
    EXPECT_EQ(w.Text3->Text(), "9.6000");
    EXPECT_EQ(w.ProgressBar1->Value(), 100);

    // Option3 enables the Load button but not Through; pressing Load marks it with a star and sets
    // LoadDone in the shared model.
    w.Option3->SetValue(true);
    EXPECT_TRUE(w.M_Cal->isEnabled());
    EXPECT_FALSE(w.Thru_Cal->isEnabled());
    w.M_Cal->Press();
    EXPECT_EQ(w.M_Cal->text().toStdString(), "Load *");
    EXPECT_TRUE(IsSet(model().steps.LoadDone));
    // Another type starts its standards afresh.
    w.Option4->SetValue(true);
    EXPECT_EQ(w.M_Cal->text().toStdString(), "Load");
    EXPECT_FALSE(w.M_Cal->isEnabled());
    dialogs->log.clear();
    w.App_Cal->Press();
    EXPECT_EQ(Messages(), std::vector<std::string>{"exclamation|Apply Calibration|Through Cal Not Done"});

    w.Cls_Cal->Press();
    EXPECT_FALSE(w.isVisible());
  });
  EXPECT_EQ(q->SelectCal("?"), "OK");
  SetWindowDriver({});
  EXPECT_TRUE(shown);
}

// The members change the plan and level while the window is hidden; it
// opens showing them, and a plan refused for the calibration's own shows
// that plan in MHz.
TEST_F(CalibrationWindowTest, TheWindowOpensShowingWhatTheMembersChanged) {
  ScopedUnattended attended("");
  // The first opening shows the plan set here: (500-20)/100 = 4.8 MHz with 101 points.
  ASSERT_EQ(q->SetFreqPlan(20.0, 4.8, std::int16_t(101), std::int16_t(0)), "OK");
  std::vector<std::string> seen;
  SetWindowDriver([&](QDialog& dialog) {
    auto& w = dynamic_cast<Calibration&>(dialog);
    seen = {w.Text1->Text(), w.Text2->Text(), w.Text3->Text(), w.Option1->Value() ? "MHz" : "kHz",
            w.PntsCombo->Text(), w.LvlCombo->Text(), w.Text4->Text()};
    w.Cls_Cal->Press();
  });
  ASSERT_EQ(q->SelectCal("?"), "OK");
  EXPECT_EQ(seen, (std::vector<std::string>{"20.000", "500.000", "4.800", "MHz", "101", "0", "Default"}));

  // kHz is selected and a calibration is stored from 10 to 1000 MHz, so the plan below, starting
  // at 5 MHz, is outside its span.
  model().SelectUnit(false);
  StoreCalibration();
  shared().kit.Kit1Name = "Kit A";
  // The answer is queued for the box that SetFreqPlan shows about the start outside the
  // calibration.
  dialogs->msgAnswers = {MsgResult::OK};
  ASSERT_EQ(q->SetFreqPlan(5.0, 10.0, std::int16_t(51), std::int16_t(-7)), "OK");
  ASSERT_EQ(q->SelectCal("?"), "OK");
  SetWindowDriver({});
  // The calibration's own plan is shown in MHz despite the kHz choice; the -7 dBm level and the
  // kit name are still taken.
  EXPECT_EQ(seen, (std::vector<std::string>{"10.0000", "1000.0000", "9.9000", "MHz", "101", "-7", "Kit A"}));
}

// The insertable type's Isolation button asks for the method: the basic one
// measures nothing (the load step holds the leakage), the others measure.
TEST_F(CalibrationWindowTest, TheInsertableIsolationButtonAsksForTheMethod) {
  ScopedUnattended attended("");
  ASSERT_EQ(q->SetFreqPlan(10.0, 9.9, std::int16_t(51), std::int16_t(0)), "OK");
  int pick = 0;
  SetWindowDriver([&](QDialog& dialog) {
    // The method dialog opens from inside the calibration window's driver, so the same callback
    // handles both dialogs, told apart by their type.
    if (auto* method = dynamic_cast<IsoMethod*>(&dialog)) {
      (pick == 0 ? method->Command4 : method->Command1)->Press();
      EXPECT_FALSE(method->isVisible());
      return;
    }
    auto& w = dynamic_cast<Calibration&>(dialog);
    w.Option5->SetValue(true);
    // The transcript is cleared so that an empty one proves method 0 sent the instrument nothing.
    emu.clearTranscript();
    w.Iso_Cal->Press();
    EXPECT_EQ(shared().cal.IsolationMethod, 0);
    EXPECT_EQ(w.Iso_Cal->text().toStdString(), "Isolation *");
    EXPECT_TRUE(Transcript().empty());

    pick = 1;
    // The steps are cleared so the second press shows its own star rather than the first one's.
    model().steps.ClearAll();
    w.Iso_Cal->Press();
    EXPECT_EQ(shared().cal.IsolationMethod, 1);
    EXPECT_EQ(w.Iso_Cal->text().toStdString(), "Isolation *");
    EXPECT_FALSE(Transcript().empty());
    w.Cls_Cal->Press();
  });
  EXPECT_EQ(q->SelectCal("?"), "OK");
  SetWindowDriver({});
}

// The one-kit type's buttons open its prompts, which measure port by port as
// MeasCal does: a standard counts once both ports have it, the loads of both
// ports also stand for the isolation step.
TEST_F(CalibrationWindowTest, TheOneKitButtonsMeasureEachPortInTheirPrompts) {
  ScopedUnattended attended("");
  // A characterised through close to an ideal one: S21 = S12 = 1.
  CalKit& kit = shared().kit;
  kit.ThruDataPresent = kTrue;
  for (int r = 1; r <= 101; ++r) {
    // Row r holds a frequency of 1 MHz + (r-1) × 31 MHz, from 1 to 3101 MHz, which covers the 10
    // to 505 MHz plan; columns 4 and 6 hold 1 and the others 0.
    kit.ThruStdData(r, 1) = static_cast<float>(1e6 + (r - 1) * 31e6);
    for (int c = 2; c <= 9; ++c) kit.ThruStdData(r, c) = c == 4 || c == 6 ? 1.0f : 0.0f;
  }
  ASSERT_EQ(q->SetFreqPlan(10.0, 9.9, std::int16_t(51), std::int16_t(0)), "OK");
  std::vector<std::string> seen;
  SetWindowDriver([&](QDialog& dialog) {
    // Each port prompt is measured on port 1 and then port 2, and the starred button texts are
    // recorded after each press before the prompt is closed.
    if (auto* prompt = dynamic_cast<PortStandardPrompt*>(&dialog)) {
      prompt->Command1->Press();
      seen.push_back(prompt->windowTitle().toStdString() + ": " + prompt->Command1->text().toStdString() + ", " +
                     prompt->Command2->text().toStdString());
      prompt->Command2->Press();
      seen.push_back(prompt->Command1->text().toStdString() + ", " + prompt->Command2->text().toStdString());
      prompt->Command3->Press();
      return;
    }
    if (auto* through = dynamic_cast<ThruCalForm*>(&dialog)) {
      through->Command1->Press();
      seen.push_back(through->windowTitle().toStdString() + ": " + through->Command1->text().toStdString());
      through->Command2->Press();
      return;
    }
    auto& w = dynamic_cast<Calibration&>(dialog);
    // With Option7 the isolation button is disabled, since measuring both loads also marks
    // IsolationDone.
    w.Option7->SetValue(true);
    EXPECT_FALSE(w.Iso_Cal->isEnabled());
    for (CommandButton* b : {w.O_Cal, w.S_Cal, w.M_Cal, w.Thru_Cal}) {
      b->Press();
      seen.push_back(b->text().toStdString());
    }
    EXPECT_TRUE(IsSet(model().steps.IsolationDone));
    dialogs->log.clear();
    w.App_Cal->Press();
    // With every standard done, Apply shows no message and turns on the 12-term calibration under
    // the type name "All".
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    w.Cls_Cal->Press();
  });
  ASSERT_EQ(q->SelectCal("?"), "OK");
  SetWindowDriver({});
  EXPECT_EQ(seen, (std::vector<std::string>{"Open Calibration: Port 1 Open *, Port 2 Open",
                                            "Port 1 Open *, Port 2 Open *", "Open *",
                                            "Short Calibration: Port 1 Short *, Port 2 Short",
                                            "Port 1 Short *, Port 2 Short *", "Short *",
                                            "Load Cal: Port 1 Load *, Port 2 Load", "Port 1 Load *, Port 2 Load *",
                                            "Load *", "Through Cal: Measure *", "Through *"}));
  EXPECT_TRUE(IsSet(shared().cal.Cal12TermOn));
  EXPECT_EQ(shared().cal.CalTypeName, "All");
}

// Unattended, SelectCal "?" runs only the window's load step, which clears
// the done flags; without an instrument it answers "Error".
TEST_F(CalibrationWindowTest, SelectCalUnattendedRunsTheLoadStepOnly) {
  ScopedUnattended unattended("1");
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  // Without an instrument the unattended load step cannot run, and SelectCal answers "Error".
  EXPECT_EQ(q->SelectCal("?"), "Error");
  ASSERT_EQ(FindEmulator(), 3);
  // Set before any window exists, so clearing it shows the load step ran without a window.
  model().steps.LoadDone = kTrue;  // set before anything loaded the window
  EXPECT_EQ(q->SelectCal("?"), "OK");
  EXPECT_FALSE(IsSet(model().steps.LoadDone));
  // Unattended, no window object is kept in the context.
  EXPECT_TRUE(q->context().windows.empty());
}

}  // namespace
}  // namespace qv::lib
