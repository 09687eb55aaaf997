// What the library sends after an instrument fault, so that every sweep it
// answers "OK" for is measured with what the instrument really holds: the
// receiver offsets of an instrument re-powered or replaced behind the open
// port are read before its next sweep, and an instrument found by a new
// search is sent the client's averaging and dwell, whatever an earlier
// client left in it.

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "tests/twelve_term_model.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;

constexpr int kPoints = 101;

// The four corrected parameters of every point of the last sweep.
using Sweep = std::vector<C>;

class InstrumentAfterFaultTest : public LibraryTest {
 protected:
  // A 10 dB pad between the ports, the plan and a 12-term calibration made
  // of the emulator's own terms, on the library object `q` has now.
  void Calibrate() {
    emu.connect(emu::devices::attenuator(10));
    ASSERT_EQ(q->SetFreqPlan(3, 29.97, std::int16_t(kPoints), std::int16_t(0)), "OK");
    twelve_term::ApplyEmulatorCalibration(emu, st().shared.settings, st().shared.cal);
  }
  Sweep Measured() {
    const Measurement& m = st().shared.meas;
    Sweep out;
    for (int k = 1; k <= kPoints; ++k)
      out.insert(out.end(), {{m.MeasS11Re[k], m.MeasS11Im[k]},
                             {m.MeasS21Re[k], m.MeasS21Im[k]},
                             {m.MeasS12Re[k], m.MeasS12Im[k]},
                             {m.MeasS22Re[k], m.MeasS22Im[k]}});
    return out;
  }
  // The pad's own parameters at every point, as the emulator sweeps them.
  Sweep Device() {
    Sweep out;
    for (int k = 0; k < kPoints; ++k) {
      const emu::SParams d = emu.deviceAt(emu.decodedPoint(k).freqHz);
      out.insert(out.end(), {d.s11, d.s21, d.s12, d.s22});
    }
    return out;
  }
  // The largest difference between two sweeps.
  static double Worst(const Sweep& a, const Sweep& b) {
    double worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
  }
};

// The instrument behind the open port is re-powered, or another one put in
// its place, with other receiver offsets: its sweep memory is empty and it
// has its power-on averaging and dwell. The first sweep fails; every later
// one the library answers "OK" for reads as the first instrument did, with
// no FND and no "DCOFF" in between.
TEST_F(InstrumentAfterFaultTest, AnInstrumentReplacedBehindTheOpenPortIsMeasuredWithItsOwnOffsets) {
  Connect();
  Calibrate();
  ASSERT_EQ(q->SetEnhance("AVER", 8), "OK");
  ASSERT_EQ(q->Measure("ALL"), "OK");
  const Sweep first = Measured();
  ASSERT_LT(Worst(first, Device()), 0.01);

  struct Case {
    double ref, test;  // volts
  };
  for (const Case& c : {Case{0.03, -0.03}, Case{0.2, -0.2}}) {
    SCOPED_TRACE("offsets " + std::to_string(c.ref) + " / " + std::to_string(c.test));
    emu.writeSweepMemory(0, {0, 0});
    emu.setReceiverOffsets(c.ref, c.test);
    SendString(q->context(), std::string("Y8") + char(1));
    SendString(q->context(), std::string("D") + char(0));
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    EXPECT_EQ(q->Measure("ALL"), "No Response (measure all)");
    for (int sweep = 1; sweep <= 2; ++sweep) {
      SCOPED_TRACE("sweep " + std::to_string(sweep) + " after the failure");
      EXPECT_EQ(q->Measure("ALL"), "OK");
      EXPECT_LT(Worst(Measured(), first), 2e-3);
    }
    // The offsets were read once, with their record, and nothing else.
    const std::vector<std::string> sent = Transcript();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "C"), 1) << emu.transcriptText();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "W 22 127 226 [22]"), 1) << emu.transcriptText();
  }
}

// An instrument that stayed on keeps the averaging and the long dwell the
// last client sent it. A new library object finds it and sweeps at its own
// averaging of 1 and the short dwell: it sends both before the sweep, which
// succeeds the first time.
TEST_F(InstrumentAfterFaultTest, ANewSearchSendsTheAveragingAndDwellBeforeTheFirstSweep) {
  Connect();
  Calibrate();
  ASSERT_EQ(q->SetEnhance("AVER", 8), "OK");
  ASSERT_EQ(q->SetEnhance("DWEL", 2.5), "OK");
  ASSERT_EQ(q->Measure("ALL"), "OK");
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  ASSERT_EQ(emu.state().averages, 8);
  ASSERT_EQ(emu.state().dwell, 1);

  q.reset();
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  ASSERT_EQ(FindEmulator(), 3);
  Calibrate();
  ASSERT_EQ(q->GetInfo("AVERSET"), "1");
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  emu.clearTranscript();
  EXPECT_EQ(q->Measure("ALL"), "OK");
  EXPECT_LT(Worst(Measured(), Device()), 0.01);
  std::vector<std::string> sent = Transcript();
  sent.erase(std::find(sent.begin(), sent.end(), "A"), sent.end());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "Y8 1"), 1) << emu.transcriptText();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "D 0"), 1) << emu.transcriptText();
  EXPECT_EQ(emu.state().averages, 1);
  EXPECT_EQ(emu.state().dwell, 0);
}

}  // namespace
}  // namespace qv::lib::testing
