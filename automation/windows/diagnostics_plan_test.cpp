// The library's hardware diagnostics with the instrument falling silent at a
// ready probe after it changed sweep record 0 or the levels: once it answers
// again, Measure sweeps the plan the calibration was made on, every point of
// it, the first one too.

#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "automation/windows/diagnostics_window.h"
#include "automation/windows/window_host.h"
#include "emulator/devices.h"
#include "tests/diagnostics_probe_faults.h"
#include "tests/twelve_term_model.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;

constexpr int kPoints = 21;
constexpr double kStartMHz = 100;
constexpr double kStepMHz = 10;
const std::string kPlanHeader = "W 2 0 0 [2]";

// A line whose S21 turns a quarter turn at the start frequency: at every
// frequency the lock test leaves in record 0 it is far from that.
emu::TwoPort Line() { return emu::devices::through(2.5e-9); }

// The library on the emulator with a plan set and a 12-term calibration made
// of the emulator's own terms in force.
class DiagnosticsPlanTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(WindowsShown());
    Connect();
    emu.connect(Line());
    ASSERT_EQ(q->SetFreqPlan(kStartMHz, kStepMHz, std::int16_t(kPoints), std::int16_t(-7)), "OK");
    twelve_term::ApplyEmulatorCalibration(emu, st().shared.settings, st().shared.cal);
    ASSERT_EQ(q->Measure("ALL"), "OK");
    ASSERT_TRUE(EveryPointRight());
  }
  void TearDown() override { SetWindowDriver({}); }

  // InsDiag with a person pressing Start Tests, the prompts answered with
  // the cable and without it; the commands the run sent.
  std::vector<emu::ReceivedCommand> RunInsDiag() {
    auto owned = std::make_unique<ScriptedDialogs>();
    owned->onPrompt = [&](const std::string& text) {
      if (text.rfind("Connect", 0) == 0) emu.connect(emu::devices::through());
      if (text.rfind("Remove", 0) == 0) emu.disconnectAll();
    };
    auto previous = SetMessages(std::move(owned));
    SetWindowDriver([](QDialog& d) {
      auto& w = static_cast<DiagnosticsTests&>(d);
      w.Command1->Press();
      w.Command2->Press();
    });
    EXPECT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    q->InsDiag();
    SetWindowDriver({});
    SetMessages(std::move(previous));
    EXPECT_TRUE(emu.waitUntilIdle(5000));
    return emu.transcript();
  }

  // The first point of the last sweep that is not the line's at its planned
  // frequency.
  ::testing::AssertionResult EveryPointRight() {
    const Measurement& m = st().shared.meas;
    const Settings& set = st().shared.settings;
    for (int p = 0; p < kPoints; ++p) {
      const double f = set.StartFreq + p * set.FreqStep;
      const C got(m.MeasS21Re[p + 1], m.MeasS21Im[p + 1]);
      const C want = emu.deviceAt(f).s21;
      if (std::abs(got - want) > 0.01)
        return ::testing::AssertionFailure() << "point " << p + 1 << " reads " << got << " instead of " << want
                                             << " (the instrument sweeps it at " << emu.decodedPoint(p).freqHz
                                             << " Hz)";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(DiagnosticsPlanTest, AnUnansweredProbeAfterARecordOrLevelChangeLeavesMeasureSendingThePlan) {
  // The fixture shows a stale record 0 in point 1.
  for (double hz : qv::testing::LockTestFrequencies())
    ASSERT_GT(std::abs(emu.deviceAt(hz).s21 - emu.deviceAt(kStartMHz * 1e6).s21), 0.5) << hz;

  struct Case {
    const char* name;
    qv::testing::SilentProbe silent;
    bool planSent;
  };
  const Case cases[] = {
      {"no fault", {nullptr, 0, 0}, false},
      {"the probe before the output of the first lock test", {"W", 1, 1}, true},
      {"the probe before the lock byte of the last lock test", {"W", 17, 2}, true},
      {"the probe before record 0 is put back, receiver levels at 3 MHz", {"W", 7, 0}, true},
      {"the probe before record 0 is put back, the last lock test", {"W", 17, 0}, true},
      // The run ends there, the instrument at -20 dBm.
      {"the probe before the output at -20 dBm", {"N", 1, 1}, true},
      {"the first probe of the lock test after 0 dBm was set", {"N", 9, 1}, false},
  };
  // The probes of a run without faults name the silent one of each case.
  std::vector<emu::ReceivedCommand> healthy;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int number = qv::testing::ProbeNumber(healthy, c.silent);
    ASSERT_EQ(number == 0, c.silent.change == nullptr) << "no such probe in the run";
    {
      qv::testing::SilentAndDeaf fault(emu, number);
      const std::vector<emu::ReceivedCommand> run = RunInsDiag();
      if (!c.silent.change) healthy = run;
      fault.Clear();
      ASSERT_TRUE(fault.Reached());
    }
    emu.connect(Line());
    emu.clearTranscript();
    dialogs->log.clear();
    EXPECT_EQ(q->Measure("ALL"), "OK");
    EXPECT_TRUE(dialogs->log.empty());
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    const std::vector<std::string> sent = Transcript();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kPlanHeader), c.planSent ? 1 : 0);
    EXPECT_TRUE(EveryPointRight());
    EXPECT_EQ(st().shared.settings.Port1Level, -7);
  }
}

}  // namespace
}  // namespace qv::lib::testing
