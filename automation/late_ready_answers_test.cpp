// Ready answers that come past the probe's time-out around the standards of
// a full two-port calibration. A late answer is still on its way when the
// next exchange begins, and it delays everything the instrument sends after
// it. Each standard either stores the values a clean measurement stores and
// answers "OK", or stores nothing and answers "Error"; the calibration
// applied from the standards that answered "OK" returns the device.

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "emulator/faults.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;

// Later than the probe's 200 ms: the probe has given up when it comes.
constexpr double kLateMs = 260;
// Probes answered late in a row.
constexpr int kLateProbes = 3;

struct Standard {
  const char* name;
  std::function<void(emu::Emulator&)> connect;
  // The arrays the standard stores.
  std::function<std::vector<PointArray*>(Context&)> arrays;
  Flag CalibrationSteps::*done;
};

const emu::OnePort kDevice = emu::devices::reflection(std::polar(0.6, -0.7));

const Standard kStandards[] = {
    {"LOAD",
     [](emu::Emulator& e) {
       e.setPort(1, emu::devices::load());
       e.setPort(2, emu::devices::load());
     },
     [](Context& c) -> std::vector<PointArray*> {
       Measurement& m = c.state->shared.meas;
       ErrorTerms& t = c.state->shared.cal.Terms;
       return {&m.StdLoad1Re, &m.StdLoad1Im, &m.StdLoad2Re, &m.StdLoad2Im, &t.EXFRe, &t.EXFIm, &t.EXRRe, &t.EXRIm};
     },
     &CalibrationSteps::LoadDone},
    {"OPEN",
     [](emu::Emulator& e) {
       e.setPort(1, emu::devices::open());
       e.setPort(2, emu::devices::open());
     },
     [](Context& c) -> std::vector<PointArray*> {
       Measurement& m = c.state->shared.meas;
       return {&m.StdOpen1Re, &m.StdOpen1Im, &m.StdOpen2Re, &m.StdOpen2Im};
     },
     &CalibrationSteps::OpenDone},
    {"SHORT",
     [](emu::Emulator& e) {
       e.setPort(1, emu::devices::shortCircuit());
       e.setPort(2, emu::devices::shortCircuit());
     },
     [](Context& c) -> std::vector<PointArray*> {
       Measurement& m = c.state->shared.meas;
       return {&m.StdShort1Re, &m.StdShort1Im, &m.StdShort2Re, &m.StdShort2Im};
     },
     &CalibrationSteps::ShortDone},
    {"THRU", [](emu::Emulator& e) { e.connect(emu::devices::through()); },
     [](Context& c) -> std::vector<PointArray*> {
       ErrorTerms& t = c.state->shared.cal.Terms;
       ThroughReflections& th = c.calibration.thru;
       return {&t.ETFRe, &t.ETFIm, &t.ETRRe, &t.ETRIm, &th.ThruS11Re, &th.ThruS11Im, &th.ThruS22Re, &th.ThruS22Im};
     },
     &CalibrationSteps::ThroughDone},
    {"ISOLATION1",
     [](emu::Emulator& e) {
       e.setPort(1, kDevice);
       e.setPort(2, kDevice);
     },
     [](Context& c) -> std::vector<PointArray*> {
       Measurement& m = c.state->shared.meas;
       ErrorTerms& t = c.state->shared.cal.Terms;
       return {&m.IsoRefl1Re, &m.IsoRefl1Im, &m.IsoRefl2Re, &m.IsoRefl2Im,
               &t.EXF1Re,     &t.EXF1Im,     &t.EXR1Re,     &t.EXR1Im};
     },
     &CalibrationSteps::IsolationDone},
};

constexpr int kPoints = 21;
// A value no measurement stores.
constexpr double kPoison = 0.5;

class LateReadyAnswersTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(3.0, 149.85, std::int16_t(kPoints), std::int16_t(0)), "OK");
    // The kits' opens are the emulator's.
    const emu::OpenStandard open;
    CalKit& k = st().shared.kit;
    k.Kit1OpenC0 = k.Kit2OpenC0 = open.c0, k.Kit1OpenC1 = k.Kit2OpenC1 = open.c1;
    k.Kit1OpenC2 = k.Kit2OpenC2 = open.c2, k.Kit1OpenC3 = k.Kit2OpenC3 = open.c3;
    // What each standard stores when nothing goes wrong.
    for (const Standard& s : kStandards) {
      s.connect(emu);
      ASSERT_EQ(q->MeasCal("ALL", s.name), "OK") << s.name;
      std::vector<PointArray> values;
      for (PointArray* a : s.arrays(q->context())) values.push_back(*a);
      clean.push_back(std::move(values));
    }
    ASSERT_TRUE(dialogs->log.size() == std::size(kStandards)) << ::testing::PrintToString(Messages());
    dialogs->log.clear();
  }

  // Points 1..kPoints of the standard's arrays as a clean measurement left
  // them, or all still kPoison.
  ::testing::AssertionResult Stored(std::size_t standard, bool whole) {
    const std::vector<PointArray*> arrays = kStandards[standard].arrays(q->context());
    for (std::size_t i = 0; i < arrays.size(); ++i)
      for (int k = 1; k <= kPoints; ++k) {
        const double want = whole ? clean[standard][i][k] : kPoison;
        if ((*arrays[i])[k] != want)
          return ::testing::AssertionFailure() << "array " << i << " point " << k << " is " << (*arrays[i])[k]
                                               << " instead of " << want;
      }
    return ::testing::AssertionSuccess();
  }

  // One standard: "OK" with the clean values, or "Error" with nothing
  // stored and the error visible to the client.
  std::string MeasureStandard(std::size_t standard) {
    const Standard& s = kStandards[standard];
    s.connect(emu);
    for (PointArray* a : s.arrays(q->context())) a->Fill(kPoison);
    CalibrationSteps& steps = q->context().calibration.steps;
    steps.*s.done = kFalse;
    const std::string reply = q->MeasCal("ALL", s.name);
    if (reply == "OK") {
      EXPECT_TRUE(Stored(standard, true)) << "answered OK with other values";
      EXPECT_TRUE(IsSet(steps.*s.done));
    } else {
      EXPECT_EQ(reply, "Error");
      EXPECT_TRUE(Stored(standard, false)) << "a failed standard stored points";
      EXPECT_FALSE(IsSet(steps.*s.done));
      EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    }
    return reply;
  }

  // The corrected sweep is the device's at every point.
  ::testing::AssertionResult DeviceValues() {
    const Measurement& m = st().shared.meas;
    for (int k = 1; k <= kPoints; ++k) {
      const emu::SParams dev = emu.deviceAt(emu.decodedPoint(k - 1).freqHz);
      const C got[] = {{m.MeasS11Re[k], m.MeasS11Im[k]},
                       {m.MeasS21Re[k], m.MeasS21Im[k]},
                       {m.MeasS12Re[k], m.MeasS12Im[k]},
                       {m.MeasS22Re[k], m.MeasS22Im[k]}};
      const C want[] = {dev.s11, dev.s21, dev.s12, dev.s22};
      for (int i = 0; i < 4; ++i)
        if (std::abs(got[i] - want[i]) > 1e-3)
          return ::testing::AssertionFailure() << "S" << (i == 0 ? "11" : i == 1 ? "21" : i == 2 ? "12" : "22")
                                               << " of point " << k << " is " << got[i] << " instead of " << want[i];
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<std::vector<PointArray>> clean;
};

TEST_F(LateReadyAnswersTest, EachStandardAnsweringOKStoredWholeValues) {
  for (std::size_t late = 0; late < std::size(kStandards); ++late) {
    // From the averaging raised for the standard to the one given back, and
    // into the calls after it.
    for (int first = 1; first <= 4; ++first) {
      SCOPED_TRACE(std::string(kStandards[late].name) + ", probes " + std::to_string(first) + " to " +
                   std::to_string(first + kLateProbes - 1) + " of the call answered late");
      std::vector<std::string> replies;
      for (std::size_t s = 0; s < std::size(kStandards); ++s) {
        if (s == late) emu.addFault(emu::Fault::delayedReply("Q", kLateMs, kLateProbes).skipping(first - 1));
        // A standard that failed is measured again, as a client would.
        std::string reply;
        for (int attempt = 0; attempt < 3 && reply != "OK"; ++attempt) {
          reply = MeasureStandard(s);
          replies.push_back(std::string(kStandards[s].name) + " " + reply);
        }
        ASSERT_EQ(reply, "OK") << ::testing::PrintToString(replies);
      }
      ASSERT_EQ(q->AppCal("ALL"), "OK");
      emu.connect(emu::devices::bandPassFilter(1e9, 400e6));
      std::string measured;
      for (int attempt = 0; attempt < 3 && measured != "OK"; ++attempt) {
        measured = q->Measure("ALL");
        if (measured == "OK") {
          EXPECT_TRUE(DeviceValues()) << ::testing::PrintToString(replies);
        } else {
          EXPECT_EQ(measured, "No Response (measure all)");
        }
      }
      EXPECT_EQ(measured, "OK");
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      emu.clearFaults();
      dialogs->log.clear();
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
