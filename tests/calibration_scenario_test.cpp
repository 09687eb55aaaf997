// The calibration window against the emulator: plan entry, the measurement
// of every standard with its commands, and complete calibrations of each type
// followed by the measurement of a known device, which must come out as the
// device: the proof that standards, terms and correction fit together.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "calibration/prompt_windows.h"
#include "emulator/emulator.h"
#include "link/engine.h"
#include "link/instrument_log.h"
#include "link/point_parsers.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/program_scenario.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

using C = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

C Get(const PointArray& re, const PointArray& im, int k) { return {re[k], im[k]}; }

// Acts on the next modal window once it runs (a prompt window's own loop),
// for as long as the returned object lives.
[[nodiscard]] testing::PendingAction WhenModal(std::function<void(QWidget*)> act) {
  return testing::ActWhen([] { return QApplication::activeModalWidget() != nullptr; },
                          [act] { act(QApplication::activeModalWidget()); }, 5);
}

// The instrument's default errors with no load match, for the response types
// that do not correct it.
emu::ErrorModel WithoutLoadMatch() {
  const emu::ErrorModel base = emu::defaultErrorModel();
  return [base](double f) {
    emu::ErrorTerms t = base(f);
    t.fwd.el = t.rev.el = 0;
    return t;
  };
}

// Firmware that can stop a sweep, the receiver's offsets measured, no plan yet.
class CalibrationScenario : public testing::ProgramScenario {
 protected:
  CalibrationScenario() : ProgramScenario({.firmware = "1.2", .rxOffset = true}) {}

  Calibration& Cw() { return forms.calibration(); }

  // Types the plan into the window and applies it.
  void ApplyPlan(const std::string& start, const std::string& stop, int pointsItem) {
    Cw().Text1->SetText(start);
    Cw().Text2->SetText(stop);
    Cw().PntsCombo->SetListIndex(pointsItem);
    Cw().Command1->Press();
  }

  // One sweep of a calibration type through the program's own parser.
  void Sweep(const char* mode, const char* trigger, int recordSize, void (*parse)(Engine&, const std::string&),
             std::int16_t RunState::*counter) {
    Engine& e = E();
    e.link.CheckReady();
    ASSERT_FALSE(e.link.NoResponse());
    e.link.SendString(mode);
    e.link.CheckReady();
    e.link.SendString(trigger);
    std::int16_t& done = state->run.*counter;
    done = 0;
    const size_t expected = static_cast<size_t>(state->settings.NumPoints) * recordSize;
    std::string text;
    SerialPort& port = e.link.Port();
    double giveUp = NowMs() + 3000;
    while (text.size() < expected) {
      if (port.AppendAll(text) > 0) giveUp = NowMs() + 3000;
      ASSERT_LT(NowMs(), giveUp) << text.size() << " of " << expected;
      if (static_cast<int>(text.size()) / recordSize > done) parse(e, text);
      port.WaitForBytes(50);
    }
    ASSERT_EQ(done, state->settings.NumPoints);
  }

  double FreqAt(int p) const { return emu.decodedPoint(p).freqHz; }

  // The S11 open's stored values, re and im of each point of the plan.
  std::vector<double> StoredOpen() const {
    const Measurement& m = state->meas;
    std::vector<double> out;
    for (int k = 1; k <= state->settings.NumPoints; ++k) out.insert(out.end(), {m.StdOpen1Re[k], m.StdOpen1Im[k]});
    return out;
  }
  // The S11 open of a known reflection on the 51-point plan, measured over a
  // clean line: what a reply the program must refuse may not change, and
  // what the next clean measurement must give again.
  std::vector<double> MeasureTheOpenOfAKnownReflection() {
    ApplyPlan("3", "3000", 0);
    Cw().Option3->SetValue(true);
    emu.setPort(1, emu::devices::reflection({0.25, 0.5}));
    Cw().O_Cal->Press();
    return StoredOpen();
  }
  // Fills the open's values with 7 and drops its mark (choosing the type
  // again does), so that whatever a refused reply stored would show.
  void MarkTheOpenUnmeasured() {
    for (int k = 1; k <= state->settings.NumPoints; ++k) state->meas.StdOpen1Re[k] = state->meas.StdOpen1Im[k] = 7;
    Cw().Option3->SetValue(false);
    Cw().Option3->SetValue(true);
  }
  // After the open's reply was refused: "No Response", the open unmarked with
  // nothing of the reply stored; measured again on a clean line, it is `truth`.
  void ExpectTheOpenRefusedThenMeasuredAs(const std::vector<double>& truth) {
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Open Cal|Open Circuit on Port 1 (0.00mm)", "Open Cal|No Response"}));
    EXPECT_FALSE(IsSet(Cw().OpenDone));
    EXPECT_EQ(Cw().O_Cal->text().toStdString(), "Open");
    ASSERT_EQ(StoredOpen(), std::vector<double>(truth.size(), 7)) << "a value of the refused reply was stored";
    emu.clearFaults();
    dialogs->log.clear();
    Cw().O_Cal->Press();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Open Cal|Open Circuit on Port 1 (0.00mm)"});
    EXPECT_EQ(StoredOpen(), truth);
  }
};

// ---------------------------------------------------------------------------
// The plan.

TEST_F(CalibrationScenario, PlanEntryIsCheckedCorrectedAndSent) {
  struct Case {
    const char* name;
    const char* start;
    const char* stop;
    int item;
    std::vector<MsgResult> answers;
    double wantStart, wantStop, wantStep;
    int wantPoints;
    std::vector<std::string> messages;
  };
  const char* small =
      "Test Signals|The freq step required is too small. Click YES to increase the span or NO to reduce number of "
      "sweep points.";
  const Case cases[] = {
      {"start below 3 MHz", "2", "3000", 1, {}, 3e6, 3e6 + 100 * 29970000.0, 29970000, 101,
       {"Sweep Freq Set|Start Freq < 3MHz"}},
      {"start above 3.08 GHz", "4000", "3000", 1, {}, 3080000, 3e9, 29969200, 101,
       {"Sweep Freq Set|Start Freq > 3.08GHz"}},
      {"stop below start", "100", "50", 0, {}, 100e6, 100e6 + 50 * 59600000.0, 59600000, 51,
       {"Sweep Freq Set|Stop Frequency < Start Frequency"}},
      {"rounding of start and stop", "10.00007", "1234.5678", 2, {}, 10000100, 1234560100, 6122800, 201, {}},
      {"step too small, fewer points", "3.000", "3.010", 4, {MsgResult::No}, 3e6, 3e6 + 100 * 100.0, 100, 101,
       {small}},
      {"step too small, wider span", "3.000", "3.010", 4, {MsgResult::Yes}, 3e6, 3080000, 100, 801, {small}},
      // Even the fewest points leave a step below the grid: the smallest step instead.
      {"step too small at the fewest points", "3", "3.001", 0, {MsgResult::No}, 3e6, 3e6 + 50 * 100.0, 100, 51,
       {small}},
      {"no span at the top of the range, fewer points", "3080", "3080", 1, {MsgResult::No}, 3.08e9 - 50 * 100.0,
       3.08e9, 100, 51, {"Sweep Freq Set|Stop Frequency < Start Frequency", small}},
      {"time-domain grid", "500", "600", 5, {}, 3e6, 3.072e9, 3e6, 1024, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->log.clear();
    dialogs->msgAnswers.assign(c.answers.begin(), c.answers.end());
    testing::StartTranscript(emu);
    state->run.SweepLoaded = kFalse;
    ApplyPlan(c.start, c.stop, c.item);
    const Settings& set = state->settings;
    EXPECT_EQ(set.StartFreq, c.wantStart);
    EXPECT_EQ(set.FreqStep, c.wantStep);
    EXPECT_EQ(set.StopFreq, c.wantStop);
    EXPECT_EQ(set.NumPoints, c.wantPoints);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_TRUE(IsSet(state->run.SweepLoaded));
    // The instrument received the table and sweeps the plan.
    EXPECT_EQ(emu.state().numPoints, c.wantPoints);
    EXPECT_NEAR(emu.decodedPoint(0).freqHz, c.wantStart, 1e3);
    EXPECT_NEAR(emu.decodedPoint(c.wantPoints - 1).freqHz, c.wantStop, 1e3);
  }
}

TEST_F(CalibrationScenario, PlanAppliesTheLevelUnitsAndStatus) {
  Cw().LvlCombo->SetListIndex(10);
  ApplyPlan("3", "3000", 1);
  Form1& f = forms.form1();
  EXPECT_EQ(state->settings.Port1Level, -10);
  EXPECT_EQ(f.StatusBar1->Panel(4), "P1 Level: -10dBm");
  EXPECT_EQ(f.StatusBar1->Panel(7), "29.9700 MHz");
  EXPECT_EQ(Cw().Text1->Text(), "3.0000");
  EXPECT_EQ(Cw().Text3->Text(), "29.9700");
  EXPECT_TRUE(f.Timer1.Enabled());
  // kHz shows the plan held, not the typed text.
  Cw().Text1->SetText("999");
  Cw().Option2->SetValue(true);
  EXPECT_EQ(Cw().Text1->Text(), "3000.0");
  EXPECT_EQ(Cw().Text3->Text(), "29970.0");
  // A kHz entry.
  ApplyPlan("5000", "6000", 0);
  EXPECT_EQ(state->settings.StartFreq, 5e6);
  EXPECT_EQ(state->settings.FreqStep, 20000);
  EXPECT_EQ(f.StatusBar1->Panel(7), "20.0000 kHz");
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(CalibrationScenario, APlanTheInstrumentDidNotTakeLetsNoStandardBeMeasured) {
  ApplyPlan("3", "3000", 0);
  ASSERT_TRUE(IsSet(state->run.SweepLoaded));
  dialogs->log.clear();
  emu.addFault(emu::Fault::noReply("Q", 1));
  ApplyPlan("10", "110", 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Load Freq Sweep|No Response"});
  EXPECT_FALSE(IsSet(state->run.SweepLoaded));
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
  dialogs->log.clear();
  testing::StartTranscript(emu);
  Cw().Option3->SetValue(true);
  Cw().O_Cal->Press();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Open Cal|Set Freq Sweep First"});
  EXPECT_TRUE(testing::SettledTranscript(emu).empty());
  // Applied again with the instrument answering, the plan is in force.
  ApplyPlan("10", "110", 0);
  EXPECT_TRUE(IsSet(state->run.SweepLoaded));
}

TEST_F(CalibrationScenario, PlanWithoutAnInstrumentStaysInMemory) {
  state->link.CommPort = 0;
  ApplyPlan("10", "110", 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Sweep Freq Set|No Instrument Connected"});
  EXPECT_EQ(state->settings.FreqStep, 2e6);
  EXPECT_FALSE(IsSet(state->run.SweepLoaded));
  EXPECT_EQ(forms.form1().StatusBar1->Panel(7), "2.0000 MHz");
  EXPECT_TRUE(testing::SettledTranscript(emu).empty());
}

// ---------------------------------------------------------------------------
// The standards.

TEST_F(CalibrationScenario, StandardButtonsRefuseBeforeAPlan) {
  Cw().Option3->SetValue(true);
  Cw().M_Cal->Press();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Load Cal|Set Freq Sweep First"});
  EXPECT_EQ(Cw().M_Cal->text(), "Load");
  EXPECT_FALSE(IsSet(Cw().LoadDone));
  EXPECT_TRUE(testing::SettledTranscript(emu).empty());
}

TEST_F(CalibrationScenario, EachStandardSendsItsModeAndTriggerWithAveragingRaised) {
  ApplyPlan("3", "3000", 0);  // 51 points
  state->settings.NumAverages = 4;
  struct Case {
    OptionButton* Calibration::*option;
    CommandButton* Calibration::*button;
    const char* starred;
    std::vector<std::string> commands;  // between raising and restoring the averaging
    std::string prompt;
  };
  const std::vector<std::string> s11 = {"YF", "M"}, both = {"YP", "Q", "YO"}, full = {"YG", "A"};
  auto with = [](std::vector<std::string> pre, const std::vector<std::string>& v) {
    pre.insert(pre.end(), v.begin(), v.end());
    return pre;
  };
  const Case cases[] = {
      {&Calibration::Option3, &Calibration::M_Cal, "Load *", with({"Q"}, s11), "Load Cal|Matched Load on Port 1"},
      {&Calibration::Option3, &Calibration::S_Cal, "Short *", s11, "Short Cal|Short Circuit on Port 1 (0.00mm)"},
      {&Calibration::Option3, &Calibration::O_Cal, "Open *", s11, "Open Cal|Open Circuit on Port 1 (0.00mm)"},
      {&Calibration::Option6, &Calibration::M_Cal, "Load *", with({"Q"}, both), "Load Cal|Matched Load on Port 1"},
      {&Calibration::Option6, &Calibration::O_Cal, "Open *", both, "Open Cal|Open Circuit on Port 1 (0.00mm)"},
      {&Calibration::Option6, &Calibration::Thru_Cal, "Through *", both, "Through Cal|Connect Through"},
      {&Calibration::Option6, &Calibration::Iso_Cal, "Isolation *", both, "Iso Cal|Terminate Ports 1 & 2"},
      {&Calibration::Option4, &Calibration::Thru_Cal, "Through *", {"YE", "S"}, "Through Cal|Connect Through"},
      {&Calibration::Option4, &Calibration::Iso_Cal, "Isolation *", {"YE", "S"}, "Iso Cal|Terminate Ports 1 & 2"},
      {&Calibration::Option5, &Calibration::M_Cal, "Load *", with({"Q"}, full),
       "Load Cal|Matched Load on Ports 1 & 2"},
      {&Calibration::Option5, &Calibration::S_Cal, "Short *", full,
       "Short Cal|Short Circuit on Ports 1 and 2 (0.00 / 0.00mm)"},
      {&Calibration::Option5, &Calibration::Thru_Cal, "Through *", full, "Through Cal|Connect Through (0.00 mm)"},
  };
  Form1& f = forms.form1();
  // The dwell of an instrument just found is not known: the first standard
  // sends it.
  bool dwellHeld = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prompt);
    (Cw().*c.option)->SetValue(true);
    dialogs->log.clear();
    testing::StartTranscript(emu);
    (Cw().*c.button)->Press();
    std::vector<std::string> want = {"Q", "Y8 16"};
    if (!dwellHeld) want.insert(want.end(), {"Q", "D 0"});
    dwellHeld = true;
    want.insert(want.end(), c.commands.begin(), c.commands.end());
    // The standard's closing probe, then the averaging put back.
    want.insert(want.end(), {"Q", "Q", "Y8 4"});
    EXPECT_EQ(testing::SettledTranscript(emu), want);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.prompt});
    EXPECT_EQ((Cw().*c.button)->text().toStdString(), c.starred);
    EXPECT_EQ(state->settings.NumAverages, 4);
    EXPECT_EQ(state->settings.CalAverages, 16);
    EXPECT_TRUE(f.Timer1.Enabled());
  }
  // 16 or more, held by the instrument: nothing is sent about the averaging.
  state->settings.NumAverages = 20;
  SetAverages(E());
  Cw().Option3->SetValue(true);
  testing::StartTranscript(emu);
  Cw().O_Cal->Press();
  // Nothing but the standard and its closing probe.
  EXPECT_EQ(testing::SettledTranscript(emu), (std::vector<std::string>{"YF", "M", "Q"}));
  EXPECT_EQ(state->settings.CalAverages, 20);
  // A count the instrument does not hold is sent before the standard, which
  // would otherwise be divided by a count it never summed.
  state->settings.NumAverages = 24;
  testing::StartTranscript(emu);
  Cw().O_Cal->Press();
  EXPECT_EQ(testing::SettledTranscript(emu), (std::vector<std::string>{"Q", "Y8 24", "YF", "M", "Q"}));
  EXPECT_EQ(state->settings.CalAverages, 24);
}

// A standard holds the window while it streams (seconds at 1024 points). A
// click or key the user gives meanwhile, for instance a second click on the
// prompt's OK, which lies over the S21 option, is dropped: it must not change
// the calibration type once the standard is in.
TEST_F(CalibrationScenario, InputGivenWhileAStandardStreamsIsDropped) {
  ApplyPlan("3", "3000", 5);
  ASSERT_EQ(state->settings.NumPoints, 1024);
  emu.setPacing(emu::Pacing{true, false});  // the 36864 bytes take their time on the line
  Calibration& cw = Cw();
  cw.ShowModeless();
  OptionButton& s21 = *cw.Option4;
  const QPoint onIndicator(s21.height() / 2, s21.height() / 2);
  using Events = std::vector<std::pair<QWidget*, QEvent*>>;
  struct Case {
    const char* name;
    std::function<Events()> make;
  };
  const Case cases[] = {
      {"click",
       [&] {
         const QPointF at(onIndicator), global(s21.mapToGlobal(onIndicator));
         return Events{{&s21, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                                              Qt::NoModifier)},
                       {&s21, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                                              Qt::NoModifier)}};
       }},
      {"space key",
       [&] {
         return Events{{&s21, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ")},
                       {&s21, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ")}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cw.Option5->SetValue(false);
    cw.Option5->SetValue(true);
    dialogs->log.clear();
    // The input arrives as the instrument starts streaming the standard.
    std::mutex m;
    Events pending = c.make();
    emu.setCommandObserver([&](const emu::ReceivedCommand& cmd) {
      if (cmd.name != "A") return;
      std::lock_guard<std::mutex> lock(m);
      for (auto& [to, ev] : pending) QCoreApplication::postEvent(to, ev);
      pending.clear();
    });
    cw.O_Cal->Press();
    emu.setCommandObserver(nullptr);
    ASSERT_TRUE(pending.empty()) << "the standard was never triggered";
    QCoreApplication::processEvents();  // whatever was left waiting arrives now

    EXPECT_EQ(Messages(), std::vector<std::string>{"Open Cal|Open Circuit on Ports 1 and 2 (0.00 / 0.00mm)"});
    EXPECT_TRUE(cw.Option5->Value());
    EXPECT_FALSE(s21.Value());
    EXPECT_EQ(cw.O_Cal->text(), "Open *");
    EXPECT_TRUE(IsSet(cw.OpenDone));
    EXPECT_TRUE(cw.M_Cal->isEnabled());

    // The same input given once the standard is in selects the option.
    for (auto& [to, ev] : c.make()) {
      QCoreApplication::sendEvent(to, ev);
      delete ev;
    }
    EXPECT_TRUE(s21.Value());
  }
}

// The emulator's transcript once it holds at least `n` commands (the last
// ones written may still be on their way), or as it is after a generous bound.
// However a standard ends, an averaging count raised for it goes back, in
// the state and in the instrument, and a standard that did not complete is
// not marked: Apply Cal must not take the arrays' older contents for it.
TEST_F(CalibrationScenario, AFailedStandardStaysUnmarkedAndPutsTheAveragingBack) {
  ApplyPlan("3", "3000", 0);
  struct Case {
    const char* name;
    OptionButton* Calibration::*option;
    CommandButton* Calibration::*button;
    Flag Calibration::*done;
    const char* plain;
    emu::Fault fault;
    std::vector<std::string> commands;
    std::vector<std::string> messages;
    std::function<testing::PendingAction()> isoMethod;  // answers the isolation-method window
    bool raised = true;  // the instrument took the raised count, so it is given back
  };
  // A failed sweep is stopped with "O" (this firmware can) before the
  // averaging goes back.
  const std::vector<std::string> restore = {"Q", "Y8 4"};
  const Case cases[] = {
      {"partial reply to the S11 sweep", &Calibration::Option3, &Calibration::O_Cal, &Calibration::OpenDone, "Open",
       emu::Fault::shortReply("M", 100, 1), {"Q", "Y8 16", "YF", "M", "O"},
       {"Open Cal|Open Circuit on Port 1 (0.00mm)", "Open Cal|No Response"}, {}},
      {"no answer to the probe before the load prompt", &Calibration::Option3, &Calibration::M_Cal,
       &Calibration::LoadDone, "Load", emu::Fault::noReply("Q", 2), {"Q"}, {"Set Averages|No Response"}, {}, false},
      {"no reply to the two-port through", &Calibration::Option5, &Calibration::Thru_Cal, &Calibration::ThroughDone,
       "Through", emu::Fault::noReply("A", 1), {"Q", "Y8 16", "YG", "A", "O"},
       {"Through Cal|Connect Through (0.00 mm)", "Through Cal|No Response"}, {}},
      {"no reply to the isolation with the device fitted", &Calibration::Option5, &Calibration::Iso_Cal,
       &Calibration::IsolationDone, "Isolation", emu::Fault::noReply("A", 1), {"Q", "Y8 16", "YG", "A", "O"},
       {"Iso Cal|DUT on Port 1, DUT on Port 2 ", "Iso Cal|No Response"},
       [] { return WhenModal([](QWidget* w) { static_cast<IsoMethod*>(w)->Command1->Press(); }); }},
  };
  Form1& f = forms.form1();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (Cw().*c.option)->SetValue(false);
    (Cw().*c.option)->SetValue(true);
    for (int k = 1; k <= 51; ++k) state->meas.StdOpen1Re[k] = state->cal.Terms.ETFRe[k] = 7;
    state->cal.ThruCalPresent = kFalse;
    state->settings.NumAverages = 4;
    // The failed standard before this one left nothing known to be held.
    ASSERT_TRUE(EnsureInstrumentHolds(E(), "set-up"));
    dialogs->log.clear();
    testing::StartTranscript(emu);
    emu.addFault(c.fault);
    const testing::PendingAction iso = c.isoMethod ? c.isoMethod() : testing::PendingAction();
    (Cw().*c.button)->Press();
    emu.clearFaults();
    std::vector<std::string> want = c.commands;
    if (c.raised) want.insert(want.end(), restore.begin(), restore.end());
    EXPECT_EQ(testing::SettledTranscript(emu), want);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(state->settings.NumAverages, 4);
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ((Cw().*c.button)->text().toStdString(), c.plain);
    EXPECT_FALSE(IsSet(Cw().*c.done));
    // Nothing of the failed read is stored.
    EXPECT_EQ(state->meas.StdOpen1Re[1], 7);
    EXPECT_EQ(state->cal.Terms.ETFRe[1], 7);
    EXPECT_FALSE(IsSet(state->cal.ThruCalPresent));
  }
}

// The load steps probe the instrument before their prompt: left unanswered,
// the step ends there with "No Response" under its own title, sends nothing
// more, stores nothing and stays unmarked. The averaging is held at 20 here,
// so that the probe is the step's first exchange.
TEST_F(CalibrationScenario, ALoadStepStopsAtItsUnansweredProbeBeforeThePrompt) {
  ApplyPlan("3", "3000", 0);
  state->settings.NumAverages = 20;
  SetAverages(E());
  struct Case {
    const char* name;
    OptionButton* Calibration::*option;
  };
  const Case cases[] = {{"S11", &Calibration::Option3},
                        {"S11+S21", &Calibration::Option6},
                        {"two kits", &Calibration::Option5}};
  Measurement& m = state->meas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (Cw().*c.option)->SetValue(false);
    (Cw().*c.option)->SetValue(true);
    m.StdLoad1Re.Fill(7);
    m.StdLoad2Re.Fill(7);
    state->cal.Terms.EXFRe.Fill(7);
    dialogs->log.clear();
    testing::StartTranscript(emu);
    emu.addFault(emu::Fault::noReply("Q", 1));
    Cw().M_Cal->Press();
    emu.clearFaults();
    EXPECT_EQ(testing::SettledTranscript(emu), std::vector<std::string>{"Q"});
    EXPECT_EQ(Messages(), std::vector<std::string>{"Load Cal|No Response"});
    EXPECT_EQ(Cw().M_Cal->text(), "Load");
    EXPECT_FALSE(IsSet(Cw().LoadDone));
    EXPECT_EQ(m.StdLoad1Re[5], 7);
    EXPECT_EQ(m.StdLoad2Re[5], 7);
    EXPECT_EQ(state->cal.Terms.EXFRe[5], 7);
    EXPECT_EQ(state->settings.NumAverages, 20);
    EXPECT_TRUE(form1().Timer1.Enabled());
    // Answered again, the same step measures.
    dialogs->log.clear();
    Cw().M_Cal->Press();
    EXPECT_TRUE(IsSet(Cw().LoadDone));
    EXPECT_NE(m.StdLoad1Re[5], 7);
  }
}

// The calibration window's first load sends an averaging change the
// enhancement window left pending. Answered, the request is done; left
// unanswered, "Set Averages" says so and the request stays for the next
// sweep's end, the instrument holding no count the program relies on.
TEST(CalibrationWindowLoad, APendingAveragingIsSentOrStaysPending) {
  struct Case {
    const char* name;
    bool silent;
    std::vector<std::string> commands;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"answered", false, {"Q", "Y8 8"}, {}},
      {"unanswered", true, {"Q"}, {"Set Averages|No Response"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ProgramOnEmulator p;
    ASSERT_TRUE(p.Connect({.firmware = "1.2", .rxOffset = true}));
    State& s = *p.state;
    s.settings.AveragesWanted = 8;
    s.run.AveragesRequest = kTrue;
    const int before = p.emu.state().averages;
    testing::StartTranscript(p.emu);
    if (c.silent) p.emu.addFault(emu::Fault::noReply("Q", 1));
    p.forms.calibration();  // its first use loads it
    EXPECT_EQ(testing::SettledTranscript(p.emu), c.commands);
    EXPECT_EQ(p.Messages(), c.messages);
    EXPECT_EQ(s.settings.NumAverages, 8);
    EXPECT_EQ(IsSet(s.run.AveragesRequest), c.silent);
    EXPECT_EQ(p.emu.state().averages, c.silent ? before : 8);
    EXPECT_EQ(s.link.holds.averages, c.silent ? 0 : 8);
  }
}

// The words of a standard are divided by the count it is measured with: a
// raise of the averaging the instrument did not take (its probe unanswered,
// or answered with a byte behind it every time) triggers no sweep and stores
// nothing; the averaging command's own box says why.
TEST_F(CalibrationScenario, AnAveragingRaiseTheInstrumentDidNotTakeMeasuresNoStandard) {
  ApplyPlan("3", "3000", 0);
  struct Fault {
    const char* name;
    emu::Fault fault;
  };
  const Fault faults[] = {
      {"no answer to the probe", emu::Fault::noReply("Q", 1)},
      {"a byte behind each of three probe answers", emu::Fault::garbageAfterReply("Q", {'R'}, 3)},
  };
  struct Standard {
    const char* name;
    OptionButton* Calibration::*option;
    CommandButton* Calibration::*button;
    Flag Calibration::*done;
    PointArray* re;
  };
  const Standard standards[] = {
      {"S11 short", &Calibration::Option3, &Calibration::S_Cal, &Calibration::ShortDone, &state->meas.StdShort1Re},
      {"two-port through", &Calibration::Option5, &Calibration::Thru_Cal, &Calibration::ThroughDone,
       &state->cal.Terms.ETFRe},
  };
  Form1& f = forms.form1();
  for (const Fault& fault : faults) {
    for (const Standard& c : standards) {
      SCOPED_TRACE(std::string(fault.name) + ": " + c.name);
      (Cw().*c.option)->SetValue(false);
      (Cw().*c.option)->SetValue(true);
      c.re->Fill(7);
      state->settings.NumAverages = 4;
      dialogs->log.clear();
      testing::StartTranscript(emu);
      emu.addFault(fault.fault);
      (Cw().*c.button)->Press();
      emu.clearFaults();
      for (const std::string& sent : testing::SettledTranscript(emu)) EXPECT_EQ(sent, "Q");
      EXPECT_EQ(Messages(), std::vector<std::string>{"Set Averages|No Response"});
      EXPECT_EQ((*c.re)[5], 7);
      EXPECT_FALSE(IsSet(Cw().*c.done));
      EXPECT_EQ(state->settings.NumAverages, 4);
      EXPECT_TRUE(f.Timer1.Enabled());
      // On a clean line the standard is measured.
      dialogs->log.clear();
      (Cw().*c.button)->Press();
      EXPECT_TRUE(IsSet(Cw().*c.done));
      EXPECT_NE((*c.re)[5], 7);
      EXPECT_EQ(state->settings.NumAverages, 4);
    }
  }
}

// The way a user meets it: the load of an S11 calibration gets no answer,
// short and open are measured, and Apply Cal is pressed.
TEST_F(CalibrationScenario, ApplyCalAfterAnUnansweredStandardAppliesNothing) {
  ApplyPlan("3", "3000", 0);
  state->settings.NumAverages = 4;
  Calibration& cw = Cw();
  cw.Option3->SetValue(true);
  emu.addFault(emu::Fault::noReply("M", 1));
  cw.M_Cal->Press();
  cw.S_Cal->Press();
  cw.O_Cal->Press();
  EXPECT_EQ(cw.M_Cal->text(), "Load");
  EXPECT_EQ(cw.S_Cal->text(), "Short *");
  EXPECT_EQ(state->settings.NumAverages, 4);
  dialogs->log.clear();
  cw.App_Cal->Press();
  EXPECT_EQ(Messages(), std::vector<std::string>{"Apply Calibration|S11 Calibration Not Complete"});
  EXPECT_FALSE(IsSet(state->cal.CalS11On));
  EXPECT_FALSE(std::filesystem::exists(LogPath(state->instrument.SerialNumber)));
  // Measured again, the load completes the set.
  cw.M_Cal->Press();
  cw.App_Cal->Press();
  EXPECT_TRUE(IsSet(state->cal.CalS11On));
  EXPECT_EQ(forms.form1().StatusBar1->Panel(3), "S11 Cal");
  // The instrument ends at the user's averaging.
  const std::vector<std::string> lines = testing::SettledTranscript(emu);
  std::string lastAveraging;
  for (const std::string& l : lines)
    if (l.rfind("Y8", 0) == 0) lastAveraging = l;
  EXPECT_EQ(lastAveraging, "Y8 4");
}

// The one-kit type: a port whose measurement failed keeps its plain caption,
// so leaving the window asks about it.
TEST_F(CalibrationScenario, AFailedPortOfTheOneKitTypeIsNotMarked) {
  state->kit.ThruDataPresent = kTrue;
  ApplyPlan("3", "3000", 0);
  Calibration& cw = Cw();
  cw.Option7->SetValue(true);
  ASSERT_TRUE(cw.Option7->Value());
  for (int k = 1; k <= 51; ++k) state->meas.StdLoad1Re[k] = 7;
  emu.addFault(emu::Fault::noReply("A", 1));
  // Prompt, "No Response", prompt, then Yes to the exit question.
  dialogs->msgAnswers = {MsgResult::OK, MsgResult::OK, MsgResult::OK, MsgResult::Yes};
  std::string port1After, port2After;
  const testing::PendingAction prompt = WhenModal([&](QWidget* w) {
    auto* pw = static_cast<PortStandardWindow*>(w);
    pw->Command1->Press();
    port1After = pw->Command1->text().toStdString();
    pw->Command2->Press();
    port2After = pw->Command2->text().toStdString();
    pw->Command3->Press();
  });
  dialogs->log.clear();
  cw.M_Cal->Press();
  EXPECT_EQ(port1After, "Port 1 Load");
  EXPECT_EQ(port2After, "Port 2 Load *");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Load Cal|Matched Load on Port 1", "Load Cal|No Response",
                                                  "Load Cal|Matched Load on Port 2",
                                                  "Load Cal|Load cal not complete. Exit anyway?"}));
  EXPECT_EQ(state->meas.StdLoad1Re[1], 7);
}

TEST_F(CalibrationScenario, PerPortStandardsStoreOnlyTheirPortAndPromptWithThePort1Offset) {
  ApplyPlan("3", "3000", 0);
  state->kit.Kit1Offset = 0.0025f;
  state->kit.Kit2Offset = 0.004f;
  Measurement& m = state->meas;
  ErrorTerms& t = state->cal.Terms;
  for (int k = 1; k <= 51; ++k) m.StdLoad1Re[k] = t.EXFRe[k] = m.StdLoad2Re[k] = t.EXRRe[k] = 5;
  emu.setPort(1, emu::devices::load());
  emu.setPort(2, emu::devices::reflection({0.5, 0}));
  Cw().Match_Cal4(false);
  EXPECT_EQ(m.StdLoad1Re[3], 5);
  EXPECT_EQ(t.EXFRe[3], 5);
  EXPECT_NE(m.StdLoad2Re[3], 5);
  EXPECT_NE(t.EXRRe[3], 5);
  // A complete load measurement leaves a full bar.
  EXPECT_EQ(Cw().ProgressBar1->Value(), 100);
  dialogs->log.clear();
  Cw().Open_Cal4(false);
  Cw().Short_Cal4(true);
  Cw().Option5->SetValue(true);
  Cw().O_Cal->Press();
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Open Cal|Open Circuit on Port 2  (2.50)",
                                                  "Short Cal|Short Circuit on Port 1 (2.50)",
                                                  "Open Cal|Open Circuit on Ports 1 and 2 (2.50 / 4.00mm)"}));
}

TEST_F(CalibrationScenario, BytesBeyondTheReplyAreNotDecoded) {
  ApplyPlan("3", "3000", 0);
  Cw().Option3->SetValue(true);
  emu.setPort(1, emu::devices::reflection({0.25, 0.5}));
  Cw().O_Cal->Press();
  const double re = state->meas.StdOpen1Re[51], im = state->meas.StdOpen1Im[51];
  emu.addFault(emu::Fault::garbageAfterReply("M", std::vector<std::uint8_t>(12, 0x7f)));
  Cw().O_Cal->Press();
  EXPECT_EQ(state->meas.StdOpen1Re[51], re);
  EXPECT_EQ(state->meas.StdOpen1Im[51], im);
  EXPECT_EQ(state->meas.StdOpen1Re[52], 0);
  EXPECT_EQ(ShortRecordTimeoutMs(16, 101), 6020);
  EXPECT_EQ(FullRecordTimeoutMs(16), 1600);
}

// A byte that is not the instrument's, inside a standard's reply or in front
// of it, shifts every value behind it: the standard is "No Response", stopped
// on the instrument, stores nothing and stays unmarked; measured again it is
// the device's.
TEST_F(CalibrationScenario, AStrayByteInAStandardStoresNothing) {
  const std::vector<double> truth = MeasureTheOpenOfAKnownReflection();
  const int n = state->settings.NumPoints;
  struct Case {
    int recordsBefore;  // -1: in front of the reply
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {{n / 4, {0x00}}, {n / 4, {0x52, 0xFF}}, {n / 2, {0xFF}},
                        {n / 2, {0x00, 0x00}}, {-1, {0x52}}, {-1, {0xFF, 0x00}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.recordsBefore) + " records before " + std::to_string(c.bytes.size()) +
                 " bytes from " + std::to_string(c.bytes[0]));
    MarkTheOpenUnmeasured();
    emu.addFault(c.recordsBefore < 0 ? emu::Fault::staleBeforeReply("M", c.bytes)
                                     : emu::Fault::strayInReply("M", std::size_t(c.recordsBefore) * 12, c.bytes));
    dialogs->log.clear();
    testing::StartTranscript(emu);
    Cw().O_Cal->Press();
    const std::vector<std::string> t = testing::SettledTranscript(emu);
    const auto trigger = std::find(t.begin(), t.end(), "M");
    ASSERT_NE(trigger, t.end());
    EXPECT_EQ(std::next(trigger) != t.end() ? *std::next(trigger) : "", "O") << "stopped before anything else";
    ExpectTheOpenRefusedThenMeasuredAs(truth);
  }
}

// A stray byte near the end of a standard whose last bytes come 2 to 40 ms
// late: the count is complete with the stray byte in it, and at the
// standard's 16 averages a shifted word is one the instrument could send. The
// standard is believed only once the instrument's next answer came alone: it
// is "No Response" and stores nothing.
TEST_F(CalibrationScenario, AStrayByteBeforeALateTailStoresNothingOfTheStandard) {
  const std::vector<double> truth = MeasureTheOpenOfAKnownReflection();
  const int n = state->settings.NumPoints;
  struct Case {
    std::size_t fromEnd;  // the stray bytes go in this many bytes before the reply's end
    std::vector<std::uint8_t> bytes;
    double lateMs;  // the reply's last bytes.size() bytes come this late
  };
  const Case cases[] = {{2, {0x00}, 2}, {3, {0xFF}, 5}, {3, {0x00, 0x52, 0x10}, 16}, {3, {0xFF, 0x52, 0x00}, 40}};
  const std::size_t length = std::size_t(n) * 12;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes from " + std::to_string(c.bytes[0]) + ", tail " +
                 std::to_string(int(c.lateMs)) + " ms late");
    MarkTheOpenUnmeasured();
    emu.addFault(emu::Fault::strayInReply("M", length - c.fromEnd, c.bytes));
    emu.addFault(emu::Fault::pausedReply("M", length - c.bytes.size(), c.lateMs, 1));
    dialogs->log.clear();
    Cw().O_Cal->Press();
    ExpectTheOpenRefusedThenMeasuredAs(truth);
  }
}

TEST_F(CalibrationScenario, TwoStepIsolationReadsTwiceWithOneAveragingChange) {
  ApplyPlan("3", "3000", 0);
  state->settings.NumAverages = 4;
  Cw().Option5->SetValue(true);
  for (int k = 1; k <= 51; ++k) state->cal.Terms.EXF2Re[k] = 9;
  testing::StartTranscript(emu);
  testing::PendingAction method = WhenModal([](QWidget* w) { static_cast<IsoMethod*>(w)->Command2->Press(); });
  Cw().Iso_Cal->Press();
  EXPECT_EQ(state->cal.IsolationMethod, 2);
  // The dwell goes with the first standard after the instrument was found.
  EXPECT_EQ(testing::SettledTranscript(emu),
            (std::vector<std::string>{"Q", "Y8 16", "Q", "D 0", "YG", "A", "Q", "YG", "A", "Q", "Q", "Y8 4"}));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Iso Cal|DUT on Port 1, Matched load on Port 2 ",
                                                  "Iso Cal|Matched load on Port 1, DUT on Port 2 "}));
  EXPECT_NE(state->cal.Terms.EXF2Re[1], 9);
  EXPECT_EQ(Cw().Iso_Cal->text(), "Isolation *");

  // The basic method measures nothing, yet marks the button.
  testing::StartTranscript(emu);
  Cw().Option5->SetValue(false);
  Cw().Option5->SetValue(true);
  method = WhenModal([](QWidget* w) { static_cast<IsoMethod*>(w)->Command4->Press(); });
  Cw().Iso_Cal->Press();
  EXPECT_EQ(state->cal.IsolationMethod, 0);
  EXPECT_TRUE(testing::SettledTranscript(emu).empty());
  EXPECT_EQ(Cw().Iso_Cal->text(), "Isolation *");
}

TEST_F(CalibrationScenario, TypeOptionsSetTheButtonsAndKeepOrDropTheMarks) {
  ApplyPlan("3", "3000", 0);
  Calibration& cw = Cw();
  cw.Option6->SetValue(true);
  cw.M_Cal->Press();
  cw.S_Cal->Press();
  cw.Option3->SetValue(true);
  EXPECT_EQ(cw.M_Cal->text(), "Load");
  EXPECT_FALSE(IsSet(cw.LoadDone) || IsSet(cw.ShortDone));
  EXPECT_FALSE(cw.Iso_Cal->isEnabled());
  EXPECT_FALSE(cw.Thru_Cal->isEnabled());
  cw.M_Cal->Press();
  // No through data in the kit: the insertable type instead, marks dropped.
  dialogs->log.clear();
  cw.Option7->SetValue(true);
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Calibration|Cal kit (Port 1/2) does not have calibrated Thru Standard."});
  EXPECT_TRUE(cw.Option5->Value());
  EXPECT_TRUE(cw.Text5->isEnabled());
  EXPECT_FALSE(IsSet(cw.LoadDone));
  // With through data the one-kit type keeps the marks.
  cw.M_Cal->Press();
  state->kit.ThruDataPresent = kTrue;
  cw.Option7->SetValue(true);
  EXPECT_EQ(cw.M_Cal->text(), "Load *");
  EXPECT_FALSE(cw.Iso_Cal->isEnabled());
  EXPECT_FALSE(cw.Text5->isEnabled());
}

TEST_F(CalibrationScenario, ImpedanceNoteOncePerCalibration) {
  ApplyPlan("3", "3000", 0);
  state->settings.SystemZ0 = 75;
  Cw().Option3->SetValue(true);
  dialogs->log.clear();
  Cw().O_Cal->Press();
  Cw().S_Cal->Press();
  int notes = 0;
  for (const RecordedMessage& m : dialogs->log)
    if (m.text == "System impedance not set to 50 ohms. Ensure your cal kit suits the value chosen.") {
      ++notes;
      EXPECT_EQ(m.style, MsgStyle::Information);
    }
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(dialogs->log.front().title, "Calibration");
}

// ---------------------------------------------------------------------------
// Apply Cal and complete calibrations.

TEST_F(CalibrationScenario, ApplyCalRefusesIncompleteSets) {
  ApplyPlan("3", "3000", 0);
  Calibration& cw = Cw();
  struct Case {
    OptionButton* Calibration::*option;
    std::vector<CommandButton* Calibration::*> pressed;
    std::vector<MsgResult> answers;
    std::string message;
    bool applied;
  };
  const Case cases[] = {
      {&Calibration::Option3, {&Calibration::M_Cal, &Calibration::S_Cal}, {}, "S11 Calibration Not Complete", false},
      {&Calibration::Option6, {&Calibration::M_Cal, &Calibration::S_Cal, &Calibration::O_Cal, &Calibration::Thru_Cal},
       {}, "Calibration Not Complete", false},
      {&Calibration::Option4, {&Calibration::Iso_Cal}, {}, "Through Cal Not Done", false},
      {&Calibration::Option4, {&Calibration::Thru_Cal}, {MsgResult::No}, "Isolation Not Done. Continue?", false},
      {&Calibration::Option4, {&Calibration::Thru_Cal}, {MsgResult::Yes}, "Isolation Not Done. Continue?", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    state->cal.CalS11On = state->cal.CalS21On = state->cal.CalS11S21On = state->cal.Cal12TermOn = kFalse;
    (cw.*c.option)->SetValue(false);
    (cw.*c.option)->SetValue(true);
    for (auto b : c.pressed) (cw.*b)->Press();
    dialogs->log.clear();
    dialogs->msgAnswers.assign(c.answers.begin(), c.answers.end());
    cw.App_Cal->Press();
    ASSERT_FALSE(dialogs->log.empty());
    EXPECT_EQ(dialogs->log.front().title, "Apply Calibration");
    EXPECT_EQ(dialogs->log.front().text, c.message);
    EXPECT_EQ(IsSet(state->cal.CalS21On), c.applied);
  }
  // The S21 calibration without isolation takes the leakage as 0.
  EXPECT_EQ(state->cal.Terms.EXFRe[1], 0);
  EXPECT_EQ(forms.form1().StatusBar1->Panel(3), "S21 Cal");
  EXPECT_EQ(state->cal.CalTypeName, "S21");
}

class FullCalibration : public CalibrationScenario {
 protected:
  // Measures the three port-1 standards of an S11 calibration on the emulator.
  Calibration& MeasureS11Standards() {
    Calibration& cw = Cw();
    cw.Option3->SetValue(true);
    emu.setPort(1, emu::devices::load());
    cw.M_Cal->Press();
    emu.setPort(1, emu::devices::shortCircuit());
    cw.S_Cal->Press();
    emu.setPort(1, emu::devices::open());
    cw.O_Cal->Press();
    return cw;
  }
  // An S21 response calibration (through, then isolation with loads) over
  // 3 to 3000 MHz, applied.
  void CalibrateS21Response() {
    emu.setErrorModel(WithoutLoadMatch());
    ApplyPlan("3", "3000", 1);
    Calibration& cw = Cw();
    cw.Option4->SetValue(true);
    emu.connect(emu::devices::through());
    cw.Thru_Cal->Press();
    emu.setPort(1, emu::devices::load());
    emu.setPort(2, emu::devices::load());
    cw.Iso_Cal->Press();
    cw.App_Cal->Press();
  }
  // An S11 calibration on the plan typed as given, applied.
  Calibration& CalibrateS11(const std::string& start, const std::string& stop, int pointsItem) {
    ApplyPlan(start, stop, pointsItem);
    Calibration& cw = MeasureS11Standards();
    cw.App_Cal->Press();
    return cw;
  }
  // The S21 response calibration with the averaging (8) and the dwell set in
  // the instrument as well: the settings a replacement instrument lacks.
  void CalibrateS21WithAveragingAndDwell() {
    CalibrateS21Response();
    ASSERT_TRUE(IsSet(state->cal.CalS21On));
    dialogs->log.clear();  // the calibration's prompts
    state->settings.AveragesWanted = 8;
    form1().AverOn->SetValue(true);
    state->settings.DwellOn = kTrue;
    SetDwellTime(E());
    ASSERT_TRUE(testing::Settle(emu));
    ASSERT_EQ(emu.state().averages, 8);
    ASSERT_TRUE(testing::NoMessages(*dialogs));
  }
  // Ours is unplugged, and the periodic job finds it gone; returns the path
  // it was on.
  std::string Unplug() {
    const std::string path = emu.linkPath();
    emu.stop();
    form1().Timer1_Timer();
    return path;
  }
  // Another instrument, an attenuator on it, put on `path` where ours was.
  static void PlugInAnother(emu::Emulator& fresh, const std::string& path) {
    fresh.setErrorModel(WithoutLoadMatch());
    fresh.connect(emu::devices::attenuator(10));
    fresh.start(path);
    ASSERT_EQ(fresh.linkPath(), path);
  }
  // The replacement holds the settings of CalibrateS21WithAveragingAndDwell
  // and the sweep read its device; returns the worst |S21 error|.
  double ExpectHeldAndMeasured(const emu::Emulator& fresh) {
    const emu::InstrumentState held = fresh.state();
    EXPECT_EQ(held.numPoints, 101);
    EXPECT_EQ(held.averages, 8);
    EXPECT_EQ(held.dwell, 1);
    EXPECT_EQ(held.mode, emu::ReceiverMode::S21);
    const Measurement& m = state->meas;
    const double worst = Worst([&](int p, int k) {
      return std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - fresh.deviceAt(fresh.decodedPoint(p).freqHz).s21);
    });
    EXPECT_LT(worst, 3e-3);
    return worst;
  }
  // Worst |measured - device| over the plan for the given sweep results.
  double Worst(const std::function<double(int p, int k)>& error) {
    double worst = 0;
    for (int p = 0; p < state->settings.NumPoints; ++p) worst = std::max(worst, error(p, p + 1));
    return worst;
  }
};

TEST_F(FullCalibration, S11CalibrationMeasuresAKnownReflection) {
  ApplyPlan("3", "3000", 1);
  Calibration& cw = MeasureS11Standards();
  state->settings.S11RefLength = state->settings.S21RefDelay = state->settings.RefPlaneLength = 0.01f;
  cw.App_Cal->Press();
  ASSERT_TRUE(IsSet(state->cal.CalS11On));
  EXPECT_EQ(state->settings.S11RefLength, 0);
  EXPECT_EQ(state->settings.S21RefDelay, 0);
  EXPECT_EQ(state->settings.RefPlaneLength, 0);
  EXPECT_EQ(forms.form1().StatusBar1->Panel(3), "S11 Cal");
  EXPECT_EQ(cw.M_Cal->text(), "Load");

  const emu::OnePort dut = emu::devices::reflection(std::polar(0.5, 1.0));
  emu.setPort(1, dut);
  Sweep("YF", "M", 12, ProcessS11Data, &RunState::PointsDoneS11);
  const Measurement& m = state->meas;
  const double worst = Worst([&](int p, int k) { return std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - dut.gamma(FreqAt(p))); });
  std::printf("S11 calibration: worst |S11 error| %.2e\n", worst);
  EXPECT_LT(worst, 2e-3);

  // The entry of the instrument log.
  std::ifstream log(LogPath(state->instrument.SerialNumber));
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("Cal complete: S11 Cal - " + forms.form1().StatusBar1->Panel(5) + ". "),
            std::string::npos)
      << text.str();
  // The backup is the calibration on its plan.
  EXPECT_EQ(state->cal.CalNumPoints, 101);
  EXPECT_EQ(state->cal.Bak.EDFRe[7], state->cal.Terms.EDFRe[7]);
}

// The log entry of an applied calibration cannot be written (the log is a
// folder, or the program folder cannot be made): one box says so, and the
// calibration is applied and backed up all the same.
TEST_F(FullCalibration, AFailedLogWriteStillAppliesTheCalibration) {
  const std::filesystem::path folder = root.program();
  const std::filesystem::path log = LogPath(state->instrument.SerialNumber);
  struct Case {
    const char* name;
    std::function<void()> spoil;
    std::string title;
    std::string textStart;
  };
  const Case cases[] = {
      {"the log is a folder", [&] { std::filesystem::create_directories(log); }, "Instrument Log",
       "Cannot write the instrument log " + log.string() + ": "},
      {"the program folder cannot be made",
       [&] {
         std::filesystem::remove_all(folder);
         std::ofstream(folder) << "not a folder";
       },
       "VNA Initialisation", "Cannot create the folder " + folder.string() + ". Files will not be saved."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state->cal.CalS11On = kFalse;
    state->cal.CalNumPoints = 0;
    ApplyPlan("3", "3000", 1);
    Calibration& cw = MeasureS11Standards();
    c.spoil();
    ResetFolderReport();
    dialogs->log.clear();
    cw.App_Cal->Press();
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0].title, c.title);
    EXPECT_EQ(dialogs->log[0].text.rfind(c.textStart, 0), 0u) << dialogs->log[0].text;
    EXPECT_FALSE(std::filesystem::is_regular_file(log));
    EXPECT_TRUE(IsSet(state->cal.CalS11On));
    EXPECT_EQ(form1().StatusBar1->Panel(3), "S11 Cal");
    EXPECT_EQ(state->cal.CalNumPoints, 101);
    EXPECT_EQ(state->cal.Bak.EDFRe[7], state->cal.Terms.EDFRe[7]);
  }
}

TEST_F(FullCalibration, TheSweepLoopCorrectsWithTheAppliedCalibration) {
  CalibrateS11("3", "3000", 0);
  const emu::OnePort dut = emu::devices::shortCircuit(40e-12);
  emu.setPort(1, dut);

  // Stop once two whole sweeps have been made.
  ASSERT_GE(testing::SweepUntilTriggered(form1(), emu, "M", 3), 3);
  const Measurement& m = state->meas;
  const double worst =
      Worst([&](int p, int k) { return std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - dut.gamma(FreqAt(p))); });
  std::printf("S11 calibration through the sweep loop: worst |S11 error| %.2e\n", worst);
  EXPECT_LT(worst, 2e-3);
}

TEST_F(FullCalibration, S21ResponseCalibrationMeasuresAnAttenuator) {
  CalibrateS21Response();
  ASSERT_TRUE(IsSet(state->cal.CalS21On));
  EXPECT_TRUE(IsSet(state->cal.ThruCalPresent));

  emu.connect(emu::devices::attenuator(6));
  Sweep("YE", "S", 12, ProcessS21Data, &RunState::PointsDoneS21);
  const Measurement& m = state->meas;
  const double worst =
      Worst([&](int p, int k) { return std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - emu.deviceAt(FreqAt(p)).s21); });
  std::printf("S21 calibration: worst |S21 error| %.2e\n", worst);
  EXPECT_LT(worst, 3e-3);
}

// Another instrument put in place of ours on the same path holds none of the
// settings the program sent: the re-link sends them all before the next
// sweep, so that the sweep reads the device (with the count 1 in the
// instrument and 8 in the program every reading would be wrong).
TEST_F(FullCalibration, AReplacedInstrumentGetsEverySettingBeforeTheNextSweep) {
  ASSERT_NO_FATAL_FAILURE(CalibrateS21WithAveragingAndDwell());

  // Ours goes; the periodic job finds it gone. A fresh one takes its path.
  emu::Emulator fresh;
  ASSERT_NO_FATAL_FAILURE(PlugInAnother(fresh, Unplug()));
  dialogs->log.clear();

  // START; STOP once two whole sweeps have been made.
  const int swept = testing::SweepUntilTriggered(form1(), fresh, "S", 3);
  EXPECT_TRUE(testing::NoMessages(*dialogs));
  ASSERT_GE(swept, 3) << "no whole sweep was made";

  // Every setting went again before the first sweep.
  const std::vector<std::string> sent = testing::SettledTranscript(fresh);
  const auto firstSweep = std::find(sent.begin(), sent.end(), "S");
  for (const char* setting : {"W 2 0 0 [2]", "Y8 8", "D 1", "W 22 127 226 [22]", "YE"})
    EXPECT_TRUE(std::find(sent.begin(), firstSweep, setting) != firstSweep) << setting << " before the first sweep";
  const double worst = ExpectHeldAndMeasured(fresh);
  std::printf("S21 after a replaced instrument: worst |S21 error| %.2e\n", worst);
}

// A re-link that stops part-way (the instrument fell silent at one of its
// steps) leaves the rest unsent; the instrument does not hold it, and the
// program knows: the next START sends exactly what is missing, each after
// its own probe, before the first sweep, and the sweep reads the device.
TEST_F(FullCalibration, ARelinkThatStopsPartWayIsCompletedByTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(CalibrateS21WithAveragingAndDwell());
  Form1& f = form1();
  const std::string path = Unplug();

  // What the re-link sends, step by step, and the bytes the instrument
  // answers before each step's first probe: the model query (1 + 12, and
  // the probe that closes it), the plan's header and 18 blocks of 101
  // points (19 probes), the averaging and the dwell (a probe each), the
  // offsets (2 probes, 6 bytes and the closing probe), then the mode (its
  // probe).
  const std::vector<std::vector<std::string>> settings = {
      {"W 2 0 0 [2]"}, {"Y8 8"}, {"D 1"}, {"W 22 127 226 [22]", "C"}, {"YE"}};
  struct Case {
    const char* step;
    std::size_t answered;  // instrument bytes before the silence
    std::size_t missing;   // the first group of `settings` the instrument does not hold
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"plan", 14 + 5, 0, {"Load Freq Sweep|No Response", "RX Temp Check|No Response"}},
      {"averages", 14 + 19, 1, {"Set Averages|No Response", "RX Temp Check|No Response"}},
      {"dwell", 14 + 20, 2, {"Dwell Time Set|No Response", "RX Temp Check|No Response"}},
      {"offsets", 14 + 22, 3, {"RX Offset|No Response", "RX Temp Check|No Response"}},
      {"receiver mode", 14 + 30, 4, {"RX Temp Check|No Response"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("silent at the re-link's ") + c.step);
    emu::Emulator fresh;
    fresh.addFault(emu::Fault::silenceAfterBytes(c.answered));
    ASSERT_NO_FATAL_FAILURE(PlugInAnother(fresh, path));
    dialogs->log.clear();
    f.Timer1_Timer();  // the re-link, which stops at the silent step
    EXPECT_EQ(Messages(), c.messages);
    fresh.clearFaults();
    ASSERT_TRUE(testing::Settle(fresh));
    fresh.clearTranscript();
    dialogs->log.clear();

    const int swept = testing::SweepUntilTriggered(f, fresh, "S", 3);
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    ASSERT_GE(swept, 3) << "no whole sweep was made";

    const std::vector<std::string> sent = testing::SettledTranscript(fresh);
    const auto firstSweep = std::find(sent.begin(), sent.end(), "S");
    for (std::size_t g = 0; g < settings.size(); ++g)
      for (const std::string& setting : settings[g]) {
        const bool resent = std::find(sent.begin(), firstSweep, setting) != firstSweep;
        EXPECT_EQ(resent, g >= c.missing) << setting << (resent ? " sent again" : " not sent") << " before the sweep";
      }
    ExpectHeldAndMeasured(fresh);

    fresh.stop();
    f.Timer1_Timer();  // finds the link gone
  }
}

TEST_F(FullCalibration, EnhancedResponseCalibrationMeasuresAnAttenuator) {
  emu.setErrorModel(WithoutLoadMatch());
  ApplyPlan("3", "3000", 1);
  Calibration& cw = Cw();
  cw.Option6->SetValue(true);
  emu.setPort(1, emu::devices::load());
  emu.setPort(2, emu::devices::load());
  cw.M_Cal->Press();
  cw.Iso_Cal->Press();
  emu.setPort(1, emu::devices::shortCircuit());
  cw.S_Cal->Press();
  emu.setPort(1, emu::devices::open());
  cw.O_Cal->Press();
  emu.connect(emu::devices::through());
  cw.Thru_Cal->Press();
  cw.App_Cal->Press();
  ASSERT_TRUE(IsSet(state->cal.CalS11S21On));
  EXPECT_EQ(forms.form1().StatusBar1->Panel(3), "S11+S21 Cal");

  emu.connect(emu::devices::attenuator(10));
  Sweep("YP", "YO", 18, ProcessS11S21Data, &RunState::PointsDoneAll);
  const Measurement& m = state->meas;
  const double w11 =
      Worst([&](int p, int k) { return std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - emu.deviceAt(FreqAt(p)).s11); });
  const double w21 =
      Worst([&](int p, int k) { return std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - emu.deviceAt(FreqAt(p)).s21); });
  std::printf("S11+S21 calibration: worst S11 %.2e, S21 %.2e\n", w11, w21);
  EXPECT_LT(w11, 2e-3);
  EXPECT_LT(w21, 3e-3);
}

// A two-port that is neither matched nor reciprocal, so a mixed-up direction shows.
emu::TwoPort Lopsided() {
  return emu::TwoPort("lopsided", [](double f, double) {
    const double turn = -2 * kPi * f * 150e-12;
    emu::SParams s;
    s.s11 = std::polar(0.30, 0.5 + 2 * turn);
    s.s21 = std::polar(0.70, -0.2 + turn);
    s.s12 = std::polar(0.20, 1.1 + turn);
    s.s22 = std::polar(0.45, -1.4 + 2 * turn);
    return s;
  });
}

double WorstFullTwoPort(CalibrationScenario& t, State& s, emu::Emulator& emu) {
  (void)t;
  const Measurement& m = s.meas;
  double worst = 0;
  for (int p = 0; p < s.settings.NumPoints; ++p) {
    const int k = p + 1;
    const emu::SParams d = emu.deviceAt(emu.decodedPoint(p).freqHz);
    worst = std::max({worst, std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - d.s11),
                      std::abs(Get(m.MeasS21Re, m.MeasS21Im, k) - d.s21),
                      std::abs(Get(m.MeasS12Re, m.MeasS12Im, k) - d.s12),
                      std::abs(Get(m.MeasS22Re, m.MeasS22Im, k) - d.s22)});
  }
  return worst;
}

TEST_F(FullCalibration, InsertableTwoPortCalibrationMeasuresALopsidedDevice) {
  ApplyPlan("3", "3000", 1);
  Calibration& cw = Cw();
  cw.Option5->SetValue(true);
  emu.setPort(1, emu::devices::load());
  emu.setPort(2, emu::devices::load());
  cw.M_Cal->Press();
  emu.setPort(1, emu::devices::shortCircuit());
  emu.setPort(2, emu::devices::shortCircuit());
  cw.S_Cal->Press();
  emu.setPort(1, emu::devices::open());
  emu.setPort(2, emu::devices::open());
  cw.O_Cal->Press();
  emu.connect(emu::devices::through());
  cw.Thru_Cal->Press();
  const testing::PendingAction method = WhenModal([](QWidget* w) { static_cast<IsoMethod*>(w)->Command4->Press(); });
  cw.Iso_Cal->Press();
  cw.App_Cal->Press();
  ASSERT_TRUE(IsSet(state->cal.Cal12TermOn));
  EXPECT_EQ(state->cal.CalTypeName, "All");
  EXPECT_EQ(state->cal.Terms.EXF1Re[5], 0);

  emu.connect(Lopsided());
  Sweep("YG", "A", 36, ProcessAllData, &RunState::PointsDoneAll);
  const double worst = WorstFullTwoPort(*this, *state, emu);
  std::printf("12-term calibration, two kits: worst error %.2e\n", worst);
  EXPECT_LT(worst, 3e-3);
}

TEST_F(FullCalibration, NonInsertableCalibrationWithACharacterisedThrough) {
  // The kit's through standard: a 100 ps line, tabulated every 30 MHz.
  const double delay = 100e-12;
  CalKit& kit = state->kit;
  for (int r = 1; r <= 101; ++r) {
    const double f = 3e6 + (r - 1) * 30e6;
    const C s21 = std::polar(1.0, -2 * kPi * f * delay);
    const float row[9] = {static_cast<float>(f), 0, 0, static_cast<float>(s21.real()), static_cast<float>(s21.imag()),
                          static_cast<float>(s21.real()), static_cast<float>(s21.imag()), 0, 0};
    for (int c = 1; c <= 9; ++c) kit.ThruStdData(r, c) = row[c - 1];
  }
  kit.ThruDataPresent = kTrue;
  ApplyPlan("3", "3000", 1);
  Calibration& cw = Cw();
  cw.Option7->SetValue(true);
  ASSERT_TRUE(cw.Option7->Value());

  // Each prompt window measures port 1, then port 2, then exits.
  auto bothPorts = [](QWidget* w) {
    auto* pw = static_cast<PortStandardWindow*>(w);
    pw->Command1->Press();
    pw->Command2->Press();
    pw->Command3->Press();
  };
  emu.setPort(1, emu::devices::load());
  emu.setPort(2, emu::devices::load());
  testing::PendingAction prompt = WhenModal(bothPorts);
  cw.M_Cal->Press();
  EXPECT_EQ(forms.matchCal().Command2->text(), "Port 2 Load *");
  EXPECT_TRUE(IsSet(cw.IsolationDone));
  emu.setPort(1, emu::devices::shortCircuit());
  emu.setPort(2, emu::devices::shortCircuit());
  prompt = WhenModal(bothPorts);
  cw.S_Cal->Press();
  emu.setPort(1, emu::devices::open());
  emu.setPort(2, emu::devices::open());
  prompt = WhenModal(bothPorts);
  cw.O_Cal->Press();
  emu.connect(emu::devices::through(delay));
  prompt = WhenModal([](QWidget* w) {
    auto* t = static_cast<ThruCalForm*>(w);
    t->Command1->Press();
    t->Command2->Press();
  });
  cw.Thru_Cal->Press();
  EXPECT_EQ(forms.thruCalForm().Command1->text(), "Measure *");
  cw.App_Cal->Press();
  ASSERT_TRUE(IsSet(state->cal.Cal12TermOn));
  EXPECT_EQ(forms.openCal().Command1->text(), "Port 1 Open");

  emu.connect(Lopsided());
  Sweep("YG", "A", 36, ProcessAllData, &RunState::PointsDoneAll);
  const double worst = WorstFullTwoPort(*this, *state, emu);
  std::printf("12-term calibration, one kit and a characterised through: worst error %.2e\n", worst);
  EXPECT_LT(worst, 3e-3);
}

TEST_F(FullCalibration, KeptCalibrationIsRestoredOrReinterpolatedOnANewPlan) {
  Calibration& cw = CalibrateS11("10", "3000", 1);
  const double edf7 = state->cal.Terms.EDFRe[7];
  Form1& f = forms.form1();

  // Inside the calibrated span: re-interpolated, marked " ?".
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes};
  ApplyPlan("1000", "2000", 0);
  EXPECT_TRUE(IsSet(state->cal.CalSweepChanged));
  EXPECT_NE(f.StatusBar1->Panel(3).find("S11 Cal"), std::string::npos);
  EXPECT_NE(f.StatusBar1->Panel(3).find("?"), std::string::npos);
  EXPECT_EQ(state->settings.NumPoints, 51);
  const emu::OnePort dut = emu::devices::reflection(std::polar(0.3, -2.0));
  emu.setPort(1, dut);
  Sweep("YF", "M", 12, ProcessS11Data, &RunState::PointsDoneS11);
  const Measurement& m = state->meas;
  const double worst = Worst([&](int p, int k) { return std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - dut.gamma(FreqAt(p))); });
  std::printf("S11 calibration re-interpolated onto a new plan: worst |S11 error| %.2e\n", worst);
  EXPECT_LT(worst, 5e-3);

  // Outside the span: restored, and the plan goes back to the calibration's.
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes};
  ApplyPlan("5", "2000", 0);
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Test Signals|Keep existing Cal (interpolate new points)?",
                            "Quorview2|Start frequency outside existing calibration span. Calibration values will be "
                            "restored"}));
  EXPECT_FALSE(IsSet(state->cal.CalSweepChanged));
  EXPECT_EQ(state->settings.NumPoints, 101);
  EXPECT_EQ(state->settings.StopFreq, 3e9);
  EXPECT_EQ(state->cal.Terms.EDFRe[7], edf7);
  EXPECT_EQ(cw.Text2->Text(), "3000.0000");
  EXPECT_EQ(cw.PntsCombo->ListIndex(), 1);
  EXPECT_EQ(f.StatusBar1->Panel(3), "S11 Cal");

  // Declined: the calibration is dropped.
  dialogs->msgAnswers = {MsgResult::No};
  ApplyPlan("10", "3000", 1);
  EXPECT_FALSE(IsSet(state->cal.CalS11On));
  EXPECT_TRUE(IsSet(state->cal.CalPresent));
  EXPECT_EQ(state->cal.CalTypeName, "S11");
}

// A plan that did not reach the instrument (the Apply met another model on
// the port, or our instrument left the load unanswered) is sent before the
// next sweep: by the re-link once our instrument answers on the port again,
// else by START itself. The sweep then runs on the plan in force and its
// values are the device's.
TEST_F(FullCalibration, APlanThatFailedToLoadIsSentBeforeTheNextSweep) {
  CalibrateS11("10", "3000", 1);
  ASSERT_TRUE(IsSet(state->cal.CalS11On));
  Form1& f = forms.form1();
  const emu::Identity ours = emu.identity();
  const std::string keep = "Test Signals|Keep existing Cal (interpolate new points)?";
  const std::string loadFailed = "Load Freq Sweep|No Response";

  struct Case {
    const char* name;
    bool otherModel;        // another model answers on the port during the Apply
    bool timerJobFirst;     // the periodic job reaches our instrument before START
    std::vector<std::string> applyMessages;
  };
  const Case cases[] = {
      {"another model, then ours; START first", true, false,
       {keep, "Instrument ID|Wrong model instrument", loadFailed}},
      {"another model, then ours; the periodic job first", true, true,
       {keep, "Instrument ID|Wrong model instrument", loadFailed}},
      {"our instrument left the load unanswered", false, false, {keep, loadFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Calibrated and loaded on the calibration's own plan.
    dialogs->msgAnswers = {MsgResult::Yes};
    ApplyPlan("10", "3000", 1);
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    ASSERT_EQ(emu.state().numPoints, 101);

    // A new plan is applied, keeping the calibration; it does not get through.
    if (c.otherModel) {
      // Unplugged, which the periodic job finds out; then another model
      // answers on the same path.
      emu.stop();
      f.Timer1_Timer();
      dialogs->log.clear();
      emu.setIdentity(testing::OtherModel(ours));
      emu.start();
    } else {
      emu.addFault(emu::Fault::noReply("Q", 1));
    }
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::Yes};
    ApplyPlan("1000", "2000", 0);
    EXPECT_EQ(Messages(), c.applyMessages);
    ASSERT_FALSE(IsSet(state->run.SweepLoaded));
    ASSERT_EQ(state->settings.NumPoints, 51);
    if (c.otherModel) {
      // Our instrument is back on the same path, having forgotten every plan.
      testing::PlugInWithoutItsPlan(emu, ours);
    }
    emu.clearFaults();
    testing::StartTranscript(emu);
    const emu::OnePort dut = emu::devices::reflection(std::polar(0.3, -2.0));
    emu.setPort(1, dut);
    dialogs->log.clear();
    if (c.timerJobFirst) {
      f.Timer1_Timer();
      ASSERT_TRUE(testing::Settle(emu));
      EXPECT_EQ(emu.state().numPoints, 51) << "the re-link did not send the plan";
    }

    // START; STOP once two whole sweeps have been made.
    const int swept = testing::SweepUntilTriggered(f, emu, "M", 3);
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    EXPECT_GE(swept, 3) << "no whole sweep was made";
    if (swept < 3) continue;

    // The instrument got the plan in force once, swept it, and the values are
    // the device's.
    const std::vector<std::string> sent = testing::SettledTranscript(emu);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "W 2 0 0 [2]"), 1);
    ASSERT_EQ(emu.state().numPoints, 51);
    const Settings& set = state->settings;
    for (int p : {0, 25, 50})
      EXPECT_NEAR(FreqAt(p), set.StartFreq + p * set.FreqStep, 1.0) << "point " << p;
    const Measurement& m = state->meas;
    const double worst =
        Worst([&](int p, int k) { return std::abs(Get(m.MeasS11Re, m.MeasS11Im, k) - dut.gamma(FreqAt(p))); });
    EXPECT_LT(worst, 5e-3);
  }
}

// A kept calibration meets a plan beyond its span (either end) or exactly
// its own plan: the backed-up terms come back and the plan returns to the
// calibration's, with a message only for the span.
TEST_F(FullCalibration, KeptCalibrationIsRestoredForItsOwnPlanOrBeyondItsSpan) {
  Calibration& cw = CalibrateS11("10", "3000", 1);
  const double edf7 = state->cal.Terms.EDFRe[7];
  Form1& f = forms.form1();
  const std::string keep = "Test Signals|Keep existing Cal (interpolate new points)?";
  struct Case {
    const char* start;
    const char* stop;
    int pointsItem;
    std::vector<std::string> messages;
  };
  const Case cases[] = {
      {"5", "2000", 0,
       {keep, "Quorview2|Start frequency outside existing calibration span. Calibration values will be restored"}},
      {"100", "3050", 0,
       {keep, "Quorview2|Stop frequency outside existing calibration span. Calibration values will be restored"}},
      {"10", "3000", 1, {keep}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.stop);
    // Re-interpolated first, so that the terms differ from the calibration's.
    dialogs->msgAnswers = {MsgResult::Yes};
    ApplyPlan("1000", "2000", 0);
    ASSERT_TRUE(IsSet(state->cal.CalSweepChanged));
    ASSERT_NE(state->cal.Terms.EDFRe[7], edf7);

    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::Yes};
    ApplyPlan(c.start, c.stop, c.pointsItem);
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_FALSE(IsSet(state->cal.CalSweepChanged));
    EXPECT_EQ(state->cal.Terms.EDFRe[7], edf7);
    EXPECT_EQ(state->settings.StartFreq, 10e6);
    EXPECT_EQ(state->settings.StopFreq, 3e9);
    EXPECT_EQ(state->settings.NumPoints, 101);
    EXPECT_EQ(cw.Text1->Text(), "10.0000");
    EXPECT_EQ(cw.Text2->Text(), "3000.0000");
    EXPECT_EQ(cw.PntsCombo->ListIndex(), 1);
    EXPECT_EQ(f.StatusBar1->Panel(3), "S11 Cal");
  }
}

}  // namespace
}  // namespace qv
