// An instrument that is replaced, or that lost what it held, while a client
// averages its sweeps: the next sweep the library answers "OK" for has the
// device's values, because the plan, the averaging count and the dwell go to
// the instrument again before it sweeps.

#include <cmath>
#include <complex>
#include <string>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "tests/twelve_term_model.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;

class ReplacedInstrumentTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    emu.connect(emu::devices::attenuator(10));
    ASSERT_EQ(q->SetFreqPlan(3, 29.97, std::int16_t(101), std::int16_t(0)), "OK");
    ASSERT_EQ(q->SetEnhance("AVER", 8), "OK");
    twelve_term::ApplyEmulatorCalibration(emu, st().shared.settings, st().shared.cal);
    ASSERT_EQ(q->Measure("ALL"), "OK");
    ASSERT_TRUE(DeviceValues(emu));
  }
  // The first corrected value that is not the device's. The shifts of a
  // wrong averaging count are whole factors, far beyond the tolerance.
  ::testing::AssertionResult DeviceValues(const emu::Emulator& e) {
    const Measurement& m = st().shared.meas;
    for (int k = 1; k <= 101; ++k) {
      const emu::SParams dev = e.deviceAt(e.decodedPoint(k - 1).freqHz);
      const C got[] = {{m.MeasS11Re[k], m.MeasS11Im[k]}, {m.MeasS21Re[k], m.MeasS21Im[k]},
                       {m.MeasS12Re[k], m.MeasS12Im[k]}, {m.MeasS22Re[k], m.MeasS22Im[k]}};
      const C want[] = {dev.s11, dev.s21, dev.s12, dev.s22};
      for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - want[i]) > 0.01)
          return ::testing::AssertionFailure() << "parameter " << i << " of point " << k << " is " << got[i]
                                               << " instead of " << want[i];
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ReplacedInstrumentTest, AFreshInstrumentOnTheSamePathSweepsWithTheClientsAveraging) {
  const std::string file = TempFile("averaged.cal");
  ASSERT_EQ(q->SaveCal(file), "OK");
  const std::string path = emu.linkPath();
  emu.stop();
  emu::Emulator fresh;
  fresh.connect(emu::devices::attenuator(10));
  fresh.start(path);
  // The old line is dead: the library says so until FND finds the new one.
  EXPECT_EQ(q->Measure("ALL"), "No Response (measure all)");
  ASSERT_EQ(SearchAgainWhileMissed([&] { return q->FND(); }, [](int found) { return found == 3; }, fresh), 3);
  ASSERT_EQ(q->LoadCal(file), "OK");
  EXPECT_EQ(q->GetInfo("AVERSET"), "8");
  EXPECT_EQ(q->Measure("ALL"), "OK");
  EXPECT_TRUE(DeviceValues(fresh));
  ASSERT_TRUE(fresh.waitUntilIdle(5000));
  EXPECT_EQ(fresh.state().averages, 8);
  EXPECT_EQ(fresh.state().numPoints, 101);
}

TEST_F(ReplacedInstrumentTest, AnInstrumentThatLostItsSettingsBehindAnOpenPortIsGivenThemAgain) {
  ASSERT_EQ(q->SetEnhance("DWEL", 2.5), "OK");
  // What a power dip leaves: an empty sweep memory, one average, the short
  // dwell. (The count and dwell go over the line as the instrument's own
  // power-on values would be set.)
  emu.writeSweepMemory(0, {0, 0});
  SendString(q->context(), std::string("Y8") + char(1));
  SendString(q->context(), std::string("D") + char(0));
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  ASSERT_EQ(emu.state().averages, 1);
  emu.clearTranscript();
  // The instrument sweeps nothing: that sweep fails, and the next one goes
  // on everything the client set.
  EXPECT_EQ(q->Measure("ALL"), "No Response (measure all)");
  EXPECT_EQ(q->Measure("ALL"), "OK");
  EXPECT_TRUE(DeviceValues(emu));
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  EXPECT_EQ(emu.state().averages, 8);
  EXPECT_EQ(emu.state().dwell, 1);
  EXPECT_EQ(emu.state().numPoints, 101);
}

}  // namespace
}  // namespace qv::lib::testing
