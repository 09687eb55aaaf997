// The library's test windows when the instrument fails them: each failure
// ends in its message, the window's call returns, and the failed step is not
// marked as done.

#include <algorithm>
#include <functional>
#include <optional>

#include "automation/library_test_support.h"
#include "automation/windows/ampm_window.h"
#include "automation/windows/calibration_window.h"
#include "automation/windows/diagnostics_window.h"
#include "automation/windows/p1db_window.h"
#include "automation/windows/window_host.h"
#include "tools/service_limits.h"

namespace qv::lib::testing {
namespace {

// Each case starts from a connected instrument with a 51-point plan at level 0 and a through
// connected, so readings come back unless a fault stops them. The dialog log and the transcript
// are emptied, so only the case's own traffic counts.
class InstrumentFaultsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(WindowsShown());
    Connect();
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(0)), "OK");
    emu.connect(emu::devices::through());
    dialogs->log.clear();
    emu.clearTranscript();
  }
  void TearDown() override { SetWindowDriver({}); }
};

// Shows the window of `open` and presses its button with `press`, which
// tells what the failed step shows afterwards.
template <class W>
std::function<std::string(Quorlink_02&)> Press(std::function<void(Quorlink_02&)> open,
                                               std::function<std::string(W&)> press) {
  // The driver runs while the window is shown. It records that it ran, presses through `press`,
  // keeps what the failed step shows, and then hides the window.
  return [open, press](Quorlink_02& q) {
    std::string shown;
    bool wasShown = false;
    SetWindowDriver([&](QDialog& d) {
      wasShown = true;
      shown = press(dynamic_cast<W&>(d));
      d.hide();
    });
    open(q);
    // The driver captures `shown` and `wasShown` by reference, so it is cleared before they go out
    // of scope and before another case opens a window.
    SetWindowDriver({});
    EXPECT_TRUE(wasShown);
    return shown;
  };
}

// The Calibrate button of the P1dB or AM-to-PM window.
template <class W>
std::string Calibrate(W& w) {
  // The table checks the caption read after the press: a plain "Calibrate" means the step carries
  // no done mark.
  w.Command5->Press();
  return w.Command5->text().toStdString();
}

std::string StartTests(DiagnosticsTests& w) {
  w.Command1->Press();
  return w.Text1->Text();  // the synthesiser verdict
}

std::string MeasureS11Open(Calibration& w) {
  // Option3 is selected before O_Cal is pressed. The caption is then read back, and "Open" without
  // " *" shows the open standard was not marked measured.
  w.Option3->SetValue(true);
  w.O_Cal->Press();
  return w.O_Cal->text().toStdString();
}

TEST_F(InstrumentFaultsTest, EachFailureEndsInItsMessageAndMarksNothingDone) {
  const auto p1db = [](Quorlink_02& q) { q.SelectP1dB(); };
  const auto ampm = [](Quorlink_02& q) { q.SelectAMPM(); };
  // With the lock answer lost, the synthesiser box shows the lock failure text while InsDiag still
  // answers "Tests completed": the run reaches its end.
  const auto diagnostics = [](Quorlink_02& q) { EXPECT_EQ(q.InsDiag(), "Tests completed"); };
  const auto calibration = [](Quorlink_02& q) { EXPECT_EQ(q.SelectCal("?"), "OK"); };
  const struct Case {
    const char* name;
    std::optional<emu::Fault> fault;
    bool planLoaded;
    std::function<std::string(Quorlink_02&)> run;
    const char* message;  // "style|title|text"
    const char* shown;    // what the failed step shows: never its done mark
  } cases[] = {
      {"P1dB, no probe answer", emu::Fault::noReply("Q", 1), true, Press<P1dBForm>(p1db, Calibrate<P1dBForm>),
       "critical|P1dB Calibrate|No Response", "Calibrate"},
      {"P1dB, a sweep reply lost", emu::Fault::noReply("YJ", 1), true, Press<P1dBForm>(p1db, Calibrate<P1dBForm>),
       "critical|P1dB Test|No Response", "Calibrate"},
      {"AM-to-PM, no probe answer", emu::Fault::noReply("Q", 1), true, Press<AMtoPM>(ampm, Calibrate<AMtoPM>),
       "critical|AM-PM Test|No Response", "Calibrate"},
      {"AM-to-PM, a sweep reply lost", emu::Fault::noReply("YJ", 1), true, Press<AMtoPM>(ampm, Calibrate<AMtoPM>),
       "critical|AM-PM Test|No Response", "Calibrate"},
      {"diagnostics, no lock answer", emu::Fault::noReply("Y9", 1), true,
       Press<DiagnosticsTests>(diagnostics, StartTests), "critical|Synth Test|No Response", kLockFailureText},
      {"calibration window, no plan", std::nullopt, false, Press<Calibration>(calibration, MeasureS11Open),
       "exclamation|Open Cal|Set Freq Sweep First", "Open"},
      {"calibration window, the standard's reply lost", emu::Fault::noReply("M", 1), true,
       Press<Calibration>(calibration, MeasureS11Open), "critical|Open Cal|No Response", "Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs->log.clear();
    emu.clearFaults();
    if (c.fault) emu.addFault(*c.fault);
    // This is set on each pass, since the no-plan case clears it and the case after it needs a
    // plan loaded.
    st().shared.run.SweepLoaded = c.planLoaded ? kTrue : kFalse;
    EXPECT_EQ(c.run(*q), c.shown);
    const std::vector<std::string> shown = Messages();
    // The expected message is looked up among all the messages shown, not compared as the only
    // one.
    EXPECT_NE(std::find(shown.begin(), shown.end(), c.message), shown.end()) << ::testing::PrintToString(shown);
  }
}

}  // namespace
}  // namespace qv::lib::testing
