// Continuous output borrows sweep record 0 (the signal generator, the
// diagnostics' lock test). An instrument that falls silent after the record
// was changed may keep the generator's frequency there: once it answers
// again, START sends the plan before its sweep, and every point, the first
// among them, is measured at the plan's frequency. A change that was put
// back leaves the plan held and sends nothing again.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "emulator/devices.h"
#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "emulator/late_threads.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "tests/program_scenario.h"
#include "tests/scenario_support.h"
#include "tests/twelve_term_model.h"
#include "tools/tool_windows.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

constexpr int kPoints = 51;
// The tightest time rule here is the ready probe's 200 ms; a thread late by
// half of that may have made an answered probe look unanswered.
constexpr double kMarginMs = 100;
const std::string kPlanHeader = "W 2 0 0 [2]";

// The program on the emulator with a band-pass filter between the ports
// (1 GHz, the generator's frequency, in its pass band; the plan, 100 to 600
// MHz, not), a 12-term calibration of the emulator's own terms in force, and
// the receiver offsets and mode read by the periodic job.
class RecordZeroFaults : public ::testing::Test, public testing::ProgramOnEmulator {
 protected:
  static void SetUpTestSuite() { testing::EnsureQtApp(); }

  void SetUp() override {
    emu.connect(emu::devices::bandPassFilter(1e9, 200e6));
    testing::ProgramStart how;
    how.firmware = "1.2";
    ASSERT_TRUE(Connect(how));
    Settings& set = state->settings;
    set.NumPoints = kPoints;
    set.StartFreq = 100e6;
    set.FreqStep = 10e6;
    ASSERT_TRUE(LoadFreqSweep(f.engine()));
    ASSERT_TRUE(testing::Settle(emu));
    for (int p = 0; p < kPoints; ++p) planHz_.push_back(emu.decodedPoint(p).freqHz);
    twelve_term::CopyEmulatorTerms(emu, kPoints, false, state->cal.Terms);
    CalData& cal = state->cal;
    cal.CalPresent = cal.Cal12TermOn = kTrue;
    set.CalPortLevel = set.Port1Level;
    f.Timer1_Timer();
    ASSERT_TRUE(testing::NoMessages(*dialogs));
  }

  // Worst error of S11 and S21 over the last sweep, against the filter at the
  // plan's frequency of each point.
  double WorstError() const {
    const Measurement& m = state->meas;
    double worst = 0;
    for (int p = 0; p < kPoints; ++p) {
      const emu::SParams want = emu.deviceAt(planHz_[p]);
      const std::complex<double> s11(m.MeasS11Re[p + 1], m.MeasS11Im[p + 1]);
      const std::complex<double> s21(m.MeasS21Re[p + 1], m.MeasS21Im[p + 1]);
      worst = std::max({worst, std::abs(s11 - want.s11), std::abs(s21 - want.s21)});
    }
    return worst;
  }

  Form1& f = form1();
  std::vector<double> planHz_;
};

TEST_F(RecordZeroFaults, SilenceAfterTheRecordChangedMakesStartSendThePlan) {
  const auto sigGen = [this] {
    FreqGen& w = forms.freqGen();
    w.Text1->SetText("1000");
    w.Combo1->SetListIndex(0);
    w.Command1->Press();
  };
  const auto lockTest = [this] { forms.diagnosticsTests().SynthLockTest(1e9); };
  const Lines none, once = {"Signal Gen|No Response"}, lock = {"Synth Test|No Response"};
  const struct Case {
    const char* name;
    std::function<void()> act;
    std::size_t answered;  // instrument bytes before the silence
    Lines messages;
    bool planSent;  // by START after the fault
  } cases[] = {
      {"signal generator, silent before the record", sigGen, 0, once, false},
      {"signal generator, silent once the record was written", sigGen, 1, once, true},
      {"signal generator, silent once the output started", sigGen, 2, once, true},
      {"signal generator, silent after the restore", sigGen, 3, none, false},
      // The program's lock test sends the output and the record put back
      // whatever their probes got: only the lock reading says "No Response",
      // and a silent restore says nothing, yet the plan is sent again.
      {"lock test, silent once the record was written", lockTest, 1, lock, true},
      {"lock test, silent once the output started", lockTest, 2, lock, true},
      {"lock test, silent at the lock byte", lockTest, 3, lock, true},
      // The lock byte is believed once the probe after it is answered alone.
      {"lock test, silent at the probe closing the lock byte", lockTest, 4, lock, true},
      {"lock test, silent at the restore", lockTest, 5, none, true},
      {"lock test, silent after the restore", lockTest, 6, none, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu::testing::HoldsUnlessLate(emu, kMarginMs, [&] {
      // The plan in the instrument and held, whatever the case before left.
      ASSERT_TRUE(LoadFreqSweep(f.engine()));
      ASSERT_TRUE(testing::Settle(emu));
      dialogs->log.clear();
      emu.addFault(emu::Fault::silenceAfterBytes(c.answered));
      c.act();
      EXPECT_EQ(Messages(), c.messages);
      ASSERT_TRUE(testing::Settle(emu));
      emu.clearFaults();
      dialogs->log.clear();
      testing::StartTranscript(emu);

      // START, and STOP after one whole sweep.
      EXPECT_GT(testing::SweepUntilTriggered(f, emu, "A", 2), 1) << "no whole sweep was made";
      EXPECT_TRUE(testing::NoMessages(*dialogs));
      Lines sent = testing::SettledTranscript(emu);
      sent.erase(std::find(sent.begin(), sent.end(), "A"), sent.end());
      EXPECT_EQ(std::count(sent.begin(), sent.end(), kPlanHeader), c.planSent ? 1 : 0)
          << emu.transcriptText();
      EXPECT_LT(WorstError(), 1e-3) << "point 1 at 1 GHz?";
      EXPECT_TRUE(state->link.holds.HoldsPlan(state->settings));
    });
  }
}

}  // namespace
}  // namespace qv
