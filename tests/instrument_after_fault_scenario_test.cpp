// What the program sends after an instrument fault, so that every sweep it
// shows is measured with what the instrument really holds: an instrument
// re-powered or replaced behind the open port is measured with its own
// receiver offsets once the periodic job has run, and an instrument that
// stayed on while the program was started again is sent the program's dwell
// (and averaging) before the first sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <memory>
#include <string>
#include <vector>

#include "emulator/devices.h"
#include "emulator/emulator.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/program_scenario.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tests/twelve_term_model.h"

namespace qv {
namespace {

constexpr int kPoints = 51;

using C = std::complex<double>;
using Sweep = std::vector<C>;

// The four corrected parameters of every point of the last sweep.
Sweep Measured(const State& s) {
  const Measurement& m = s.meas;
  Sweep out;
  for (int k = 1; k <= kPoints; ++k)
    out.insert(out.end(), {{m.MeasS11Re[k], m.MeasS11Im[k]},
                           {m.MeasS21Re[k], m.MeasS21Im[k]},
                           {m.MeasS12Re[k], m.MeasS12Im[k]},
                           {m.MeasS22Re[k], m.MeasS22Im[k]}});
  return out;
}

// The device's own parameters at every point, as the emulator sweeps them.
Sweep Device(const emu::Emulator& emu) {
  Sweep out;
  for (int k = 0; k < kPoints; ++k) {
    const emu::SParams d = emu.deviceAt(emu.decodedPoint(k).freqHz);
    out.insert(out.end(), {d.s11, d.s21, d.s12, d.s22});
  }
  return out;
}

double Worst(const Sweep& a, const Sweep& b) {
  double worst = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// The plan of kPoints points over the whole band, loaded, and a 12-term
// calibration made of the emulator's own terms in force.
::testing::AssertionResult Calibrate(Engine& e, const emu::Emulator& emu) {
  Settings& set = e.s.settings;
  set.NumPoints = kPoints;
  set.StartFreq = 3e6;
  set.FreqStep = (3e9 - 3e6) / (kPoints - 1);
  if (!LoadFreqSweep(e)) return ::testing::AssertionFailure() << "the plan was not loaded";
  if (!testing::Settle(emu)) return ::testing::AssertionFailure() << "the emulator did not settle";
  twelve_term::CopyEmulatorTerms(emu, kPoints, false, e.s.cal.Terms);
  CalData& cal = e.s.cal;
  cal.CalPresent = cal.Cal12TermOn = kTrue;
  set.CalPortLevel = set.Port1Level;
  return ::testing::AssertionSuccess();
}

// START, and STOP once `sweeps` whole sweeps have been made.
void SweepAll(Form1& f, emu::Emulator& emu, int sweeps) {
  EXPECT_GT(testing::SweepUntilTriggered(f, emu, "A", sweeps + 1), sweeps) << "no whole sweep was made";
}

class ReplacedBehindTheOpenPort : public ::testing::Test, public testing::ProgramOnEmulator {
 protected:
  static void SetUpTestSuite() { testing::EnsureQtApp(); }
  void SetUp() override {
    emu.connect(emu::devices::attenuator(10));
    testing::ProgramStart how;
    how.firmware = "1.2";
    ASSERT_TRUE(Connect(how));
    ASSERT_TRUE(Calibrate(E(), emu));
    state->settings.AveragesWanted = 8;
    f.AverOn->SetValue(true);
    f.Timer1_Timer();
    ASSERT_TRUE(testing::NoMessages(*dialogs));
  }
  Form1& f = form1();
};

// The instrument behind the open port is re-powered, or another one put in
// its place, with other receiver offsets: its sweep memory is empty and it
// has its power-on averaging and dwell. The sweep that meets it fails; after
// the periodic job's tick every sweep reads as the first instrument's did.
TEST_F(ReplacedBehindTheOpenPort, AfterTheTickTheSweepsReadAsTheFirstInstrumentsDid) {
  SweepAll(f, emu, 1);
  ASSERT_TRUE(testing::NoMessages(*dialogs));
  const Sweep first = Measured(*state);
  ASSERT_LT(Worst(first, Device(emu)), 0.01);

  struct Case {
    double ref, test;  // volts
  };
  for (const Case& c : {Case{0.03, -0.03}, Case{0.2, -0.2}}) {
    SCOPED_TRACE("offsets " + std::to_string(c.ref) + " / " + std::to_string(c.test));
    emu.writeSweepMemory(0, {0, 0});
    emu.setReceiverOffsets(c.ref, c.test);
    f.link().SendString(std::string("Y8") + char(1));
    f.link().SendString(std::string("D") + char(0));
    ASSERT_TRUE(testing::Settle(emu));
    dialogs->log.clear();
    f.StartMeasurement->Press();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Measure All|No Response"});
    dialogs->log.clear();
    f.Timer1_Timer();
    SweepAll(f, emu, 2);
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    EXPECT_LT(Worst(Measured(*state), first), 2e-3);
  }
}

// The program started again (its start-up and port search) on an instrument
// that stayed on.
class StartedAgain : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    testing::IsolatePorts();
    emu.connect(emu::devices::attenuator(10));
    testing::AssignPort(1, emu.start());
  }
  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// Left at averaging 8 and the long dwell by what talked to it last, the
// instrument is sent the program's averaging and short dwell before the first
// sweep, which reads right.
TEST_F(StartedAgain, TheFirstSweepIsPrecededByTheAveragingAndTheDwell) {
  {
    std::unique_ptr<SerialPort> last = MakeSerialPort();
    last->SetPortNumber(1);
    last->SetSettings(kLineSettings);
    ASSERT_TRUE(last->Open());
    last->Write(std::string("Y8") + char(8));
    last->Write(std::string("D") + char(1));
    ASSERT_TRUE(testing::Settle(emu));
    last->Close();
  }
  ASSERT_EQ(emu.state().averages, 8);
  ASSERT_EQ(emu.state().dwell, 1);

  Form1& f = forms.form1();
  f.EndProgram = [] {};
  f.Form_Load();
  ASSERT_EQ(state->link.CommPort, 1);
  dialogs->log.clear();  // "Last Cal Not Found"
  ASSERT_TRUE(Calibrate(f.engine(), emu));
  ASSERT_FALSE(IsSet(state->settings.DwellOn));
  ASSERT_EQ(state->settings.NumAverages, 1);

  SweepAll(f, emu, 1);
  EXPECT_TRUE(testing::NoMessages(*dialogs));
  EXPECT_LT(Worst(Measured(*state), Device(emu)), 0.01);
  std::vector<std::string> sent = testing::SettledTranscript(emu);
  sent.erase(std::find(sent.begin(), sent.end(), "A"), sent.end());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "Y8 1"), 1) << emu.transcriptText();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "D 0"), 1) << emu.transcriptText();
  EXPECT_EQ(emu.state().averages, 1);
  EXPECT_EQ(emu.state().dwell, 0);
}

}  // namespace
}  // namespace qv
