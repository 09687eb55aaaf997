// The program's hardware diagnostics against the emulated analyser, with
// the instrument falling silent at a ready probe after it changed sweep
// record 0 or the levels: once it answers again, START sweeps the plan the
// calibration was made on, every point of it, the first one too.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "emulator/devices.h"
#include "emulator/emulator.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "platform/messages.h"
#include "tests/diagnostics_probe_faults.h"
#include "tests/program_scenario.h"
#include "tests/scenario_support.h"
#include "tests/twelve_term_model.h"
#include "tools/tool_windows.h"

namespace qv {
namespace {

constexpr int kPoints = 21;
constexpr double kStart = 100e6;
constexpr double kStop = 300e6;
const std::string kPlanHeader = "W 2 0 0 [2]";

// A line whose S21 turns a quarter turn at the start frequency: at every
// frequency the lock test leaves in record 0 it is far from that.
emu::TwoPort Line() { return emu::devices::through(2.5e-9); }

// The program on the emulator with a plan loaded and a 12-term calibration
// made of the emulator's own terms in force.
class DiagnosticsPlan : public ::testing::Test, public testing::ProgramOnEmulator {
 protected:
  static void SetUpTestSuite() { testing::EnsureQtApp(); }

  void SetUp() override {
    emu.connect(Line());
    ASSERT_TRUE(Connect({}));
    Settings& set = state->settings;
    set.NumPoints = kPoints;
    set.StartFreq = kStart;
    set.FreqStep = (kStop - kStart) / (kPoints - 1);
    set.Port1Level = -7;
    ASSERT_TRUE(LoadFreqSweep(f.engine()));
    ASSERT_TRUE(testing::Settle(emu));
    twelve_term::CopyEmulatorTerms(emu, kPoints, false, state->cal.Terms);
    CalData& cal = state->cal;
    cal.CalPresent = cal.Cal12TermOn = kTrue;
    set.CalPortLevel = set.Port1Level;
    f.Timer1_Timer();
    ASSERT_TRUE(testing::NoMessages(*dialogs));
  }

  // Start Tests, the prompts answered with the cable and without it; the
  // commands the run sent.
  std::vector<emu::ReceivedCommand> RunDiagnostics() {
    auto owned = std::make_unique<ScriptedDialogs>();
    owned->onPrompt = [&](const std::string& text) {
      if (text.rfind("Connect", 0) == 0) emu.connect(emu::devices::through());
      if (text.rfind("Remove", 0) == 0) emu.disconnectAll();
    };
    auto previous = SetMessages(std::move(owned));
    testing::StartTranscript(emu);
    forms.diagnosticsTests().Command1->Press();
    SetMessages(std::move(previous));
    EXPECT_TRUE(testing::Settle(emu));
    return emu.transcript();
  }

  // START for one whole sweep with the line connected: what was sent before
  // its trigger.
  std::vector<std::string> SentBeforeTheSweep() {
    emu.connect(Line());
    dialogs->log.clear();
    testing::StartTranscript(emu);
    EXPECT_GT(testing::SweepUntilTriggered(f, emu, "A", 2), 1) << "no whole sweep was made";
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    std::vector<std::string> sent = testing::SettledTranscript(emu);
    sent.erase(std::find(sent.begin(), sent.end(), "A"), sent.end());
    return sent;
  }

  // The first point of the last sweep that is not the line's at its planned
  // frequency.
  ::testing::AssertionResult EveryPointRight() {
    const Measurement& m = state->meas;
    for (int p = 0; p < kPoints; ++p) {
      const double f = kStart + p * state->settings.FreqStep;
      const std::complex<double> got(m.MeasS21Re[p + 1], m.MeasS21Im[p + 1]);
      const std::complex<double> want = emu.deviceAt(f).s21;
      if (std::abs(got - want) > 0.01)
        return ::testing::AssertionFailure() << "point " << p + 1 << " reads " << got << " instead of " << want
                                             << " (the instrument sweeps it at " << emu.decodedPoint(p).freqHz
                                             << " Hz)";
    }
    return ::testing::AssertionSuccess();
  }

  Form1& f = form1();
};

TEST_F(DiagnosticsPlan, AnUnansweredProbeAfterARecordOrLevelChangeLeavesStartSendingThePlan) {
  // The fixture shows a stale record 0 in point 1.
  for (double hz : testing::LockTestFrequencies())
    ASSERT_GT(std::abs(emu.deviceAt(hz).s21 - emu.deviceAt(kStart).s21), 0.5) << hz;

  struct Case {
    const char* name;
    testing::SilentProbe silent;
    bool planSent;
  };
  const Case cases[] = {
      {"no fault", {nullptr, 0, 0}, false},
      {"the probe before the output of the first lock test", {"W", 1, 1}, true},
      {"the probe before the lock byte of the last lock test", {"W", 17, 2}, true},
      {"the probe before record 0 is put back, receiver levels at 3 MHz", {"W", 7, 0}, true},
      {"the probe before record 0 is put back, the last lock test", {"W", 17, 0}, true},
      {"the probe before the output at -20 dBm", {"N", 1, 1}, false},
      {"the first probe of the lock test after 0 dBm was set", {"N", 9, 1}, false},
  };
  // The probes of a run without faults name the silent one of each case.
  std::vector<emu::ReceivedCommand> healthy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int number = testing::ProbeNumber(healthy, c.silent);
    ASSERT_EQ(number == 0, c.silent.change == nullptr) << "no such probe in the run";
    {
      testing::SilentAndDeaf fault(emu, number);
      const std::vector<emu::ReceivedCommand> run = RunDiagnostics();
      if (!c.silent.change) healthy = run;
      fault.Clear();
      ASSERT_TRUE(fault.Reached());
    }
    const std::vector<std::string> sent = SentBeforeTheSweep();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kPlanHeader), c.planSent ? 1 : 0);
    EXPECT_TRUE(EveryPointRight());
    EXPECT_EQ(state->settings.Port1Level, -7);
  }
}

}  // namespace
}  // namespace qv
