// Bytes that are not the instrument's inside a reply (a sweep, a standard,
// the probe's answer, a GetInfo query), a sweep that pauses past its
// time-out, and a plan the instrument never took. A reply is believed only
// when it is whole: each call answers with the device's values or with its
// own error, never "OK" with other values nor an overload of a passive
// device, and the call after it is right.

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "emulator/error_model.h"
#include "emulator/faults.h"
#include "emulator/late_threads.h"
#include "link/point_values.h"
#include "tests/twelve_term_model.h"

namespace qv::lib::testing {
namespace {

using C = std::complex<double>;
using Bytes = std::vector<std::uint8_t>;

struct SweepType {
  const char* name;
  Flag CalData::*flag;
  const char* trigger;
  int bytesPerPoint;
  const char* noResponse;
  bool reverse;  // the sweep measures S12 and S22 too
};

const SweepType kTypes[] = {
    {"S11", &CalData::CalS11On, "M", 12, "No Response (measure S11)", false},
    {"S21", &CalData::CalS21On, "S", 12, "No Response (measure S21)", false},
    {"S11+S21", &CalData::CalS11S21On, "YO", 18, "No Response (measure all)", false},
    {"ALL", &CalData::Cal12TermOn, "A", 36, "No Response (measure all)", true},
};

// A reply may fall silent for 20 ms at one average: a thread later than
// this may have broken the rule, not the driver.
constexpr double kSilenceMarginMs = 10;

// Far below what a shifted word gives (errors of whole units), above what
// the response types leave uncorrected of a 10 dB pad (its match through
// the instrument's load match).
constexpr double kTolerance = 0.03;

std::string Describe(const Bytes& b) {
  std::string s;
  for (std::uint8_t x : b) s += (s.empty() ? "" : ",") + std::to_string(x);
  return s;
}

class StrayBytesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    // A passive device: nothing it gives can overload a port.
    emu.connect(emu::devices::attenuator(10));
    ASSERT_EQ(Plan(101), "OK");
  }
  std::string Plan(int points) {
    // With no calibration in force the plan is taken as given.
    st().shared.cal.CalPresent = kFalse;
    return q->SetFreqPlan(3, 29.97 * 100 / (points - 1), std::int16_t(points), std::int16_t(0));
  }
  // The applied calibration of one type, with the emulator's own terms for
  // the plan it holds.
  void Apply(const SweepType& t) {
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*t.flag = kTrue;
    cal.CalPresent = kTrue;
    twelve_term::CopyEmulatorTerms(emu, st().shared.settings.NumPoints, true, cal.Terms);
  }
  // The first corrected value of the sweep that is not the device's.
  ::testing::AssertionResult DeviceValues(const SweepType& t) {
    const Measurement& m = st().shared.meas;
    for (int k = 1; k <= st().shared.settings.NumPoints; ++k) {
      const emu::SParams dev = emu.deviceAt(emu.decodedPoint(k - 1).freqHz);
      struct Pair {
        const char* name;
        C got, want;
        bool measured;
      } pairs[] = {
          {"S11", {m.MeasS11Re[k], m.MeasS11Im[k]}, dev.s11, std::string(t.trigger) != "S"},
          {"S21", {m.MeasS21Re[k], m.MeasS21Im[k]}, dev.s21, std::string(t.trigger) != "M"},
          {"S12", {m.MeasS12Re[k], m.MeasS12Im[k]}, dev.s12, t.reverse},
          {"S22", {m.MeasS22Re[k], m.MeasS22Im[k]}, dev.s22, t.reverse},
      };
      for (const Pair& p : pairs)
        if (p.measured && std::abs(p.got - p.want) > kTolerance)
          return ::testing::AssertionFailure() << p.name << " of point " << k << " is " << p.got << " instead of "
                                               << p.want;
    }
    return ::testing::AssertionSuccess();
  }
  // A sweep after a fault: the device's values or the driver's own error.
  void ExpectDeviceOrError(const SweepType& t, const std::string& reply) {
    if (reply == "OK") {
      EXPECT_TRUE(DeviceValues(t)) << "answered OK with other values";
    } else {
      EXPECT_EQ(reply, t.noResponse);
    }
  }
  // The call after a fault is right.
  void ExpectRight(const SweepType& t) {
    EXPECT_EQ(q->Measure(t.name), "OK");
    EXPECT_TRUE(DeviceValues(t));
  }
  // A sweep whose reply has a fault: the device's values, or the driver's
  // error with nothing of the reply stored; and the call after it is right.
  void ExpectFaultedThenRight(const SweepType& t) {
    Poison(st().shared.meas);
    const Measurement before = st().shared.meas;
    const std::string reply = q->Measure(t.name);
    ExpectDeviceOrError(t, reply);
    if (reply != "OK") {
      EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
      EXPECT_TRUE(Kept(before)) << "a failed reply was stored";
    }
    ExpectRight(t);
  }
  // One case of the sweep's silence rule, run again when a late thread
  // broke it.
  void OnTime(const std::function<void()>& attempt) { emu::testing::HoldsUnlessLate(emu, kSilenceMarginMs, attempt); }
  // The corrected arrays still hold `before`.
  ::testing::AssertionResult Kept(const Measurement& before) {
    const Measurement& m = st().shared.meas;
    for (int k = 1; k <= 101; ++k)
      if (m.MeasS11Re[k] != before.MeasS11Re[k] || m.MeasS21Re[k] != before.MeasS21Re[k] ||
          m.MeasS22Re[k] != before.MeasS22Re[k])
        return ::testing::AssertionFailure() << "point " << k << " changed";
    return ::testing::AssertionSuccess();
  }
  // Values the arrays must keep through a failed call.
  static void Poison(Measurement& m) {
    for (PointArray* a : {&m.MeasS11Re, &m.MeasS21Re, &m.MeasS12Re, &m.MeasS22Re}) a->Fill(0.25);
  }
};

const Bytes kStrays[] = {{0x00}, {0xFF}, {0x52, 0x7F}};

TEST_F(StrayBytesTest, AStrayByteInsideASweepReplyIsNeverAValue) {
  for (const SweepType& t : kTypes) {
    Apply(t);
    OnTime([&] { ExpectRight(t); });
    const std::size_t quarter = std::size_t(101 / 4) * std::size_t(t.bytesPerPoint);
    const std::size_t half = std::size_t(101 / 2) * std::size_t(t.bytesPerPoint);
    // 0: between the ready answer and the reply.
    for (const std::size_t after : {std::size_t(0), quarter, half, half + 5}) {
      for (const Bytes& stray : kStrays) {
        SCOPED_TRACE(std::string(t.name) + ", " + Describe(stray) + " after " + std::to_string(after) + " bytes");
        OnTime([&] {
          emu.addFault(emu::Fault::strayInReply(t.trigger, after, stray));
          ExpectFaultedThenRight(t);
        });
      }
    }
  }
}

TEST_F(StrayBytesTest, AStrayByteNextToTheProbeAnswerIsNotTakenForReady) {
  // At the line rate a byte right behind the "R" comes a tenth of a
  // millisecond after it; one some milliseconds ahead of it is read alone,
  // and the "R" then opens the sweep's reply.
  emu.setPacing(emu::Pacing{true, false});
  const struct {
    const char* where;
    std::size_t after;  // bytes of the answer before the stray ones
    double gapMs;       // silence between the stray bytes and the "R"
  } places[] = {{"5 ms before", 0, 5.0}, {"1 ms before", 0, 1.0}, {"right before", 0, 0}, {"right after", 1, 0}};
  // The probe is the same for every sweep; the shortest and the longest.
  for (const SweepType& t : {kTypes[0], kTypes[3]}) {
    Apply(t);
    OnTime([&] { ExpectRight(t); });
    for (const auto& place : places) {
      for (const Bytes& stray : {Bytes{0x00}, Bytes{'S', 0x00}}) {
        SCOPED_TRACE(std::string(t.name) + ", " + Describe(stray) + " " + place.where + " the R");
        OnTime([&] {
          emu.addFault(emu::Fault::strayInReply("Q", place.after, stray));
          if (place.gapMs > 0) emu.addFault(emu::Fault::pausedReply("Q", 0, place.gapMs, 1));
          ExpectDeviceOrError(t, q->Measure(t.name));
          ExpectRight(t);
        });
      }
    }
  }
}

TEST_F(StrayBytesTest, AStrayByteInsideAStandardStoresNothing) {
  // The open of a one-port calibration, measured clean first.
  ASSERT_EQ(q->MeasCal("S11", "OPEN"), "OK");
  const Measurement clean = st().shared.meas;
  auto same = [&]() -> ::testing::AssertionResult {
    const Measurement& m = st().shared.meas;
    for (int k = 1; k <= 101; ++k)
      if (m.StdOpen1Re[k] != clean.StdOpen1Re[k] || m.StdOpen1Im[k] != clean.StdOpen1Im[k])
        return ::testing::AssertionFailure() << "point " << k << ": " << m.StdOpen1Re[k] << " instead of "
                                             << clean.StdOpen1Re[k];
    return ::testing::AssertionSuccess();
  };
  const std::size_t quarter = std::size_t(101 / 4) * 12, half = std::size_t(101 / 2) * 12;
  for (const std::size_t after : {std::size_t(0), quarter, half}) {
    for (const Bytes& stray : kStrays) {
      SCOPED_TRACE(Describe(stray) + " after " + std::to_string(after) + " bytes");
      Measurement& m = st().shared.meas;
      m.StdOpen1Re.Fill(0.5);
      m.StdOpen1Im.Fill(0.5);
      q->context().calibration.steps.OpenDone = kFalse;
      emu.addFault(emu::Fault::strayInReply("M", after, stray));
      const std::string reply = q->MeasCal("S11", "OPEN");
      if (reply == "OK") {
        EXPECT_TRUE(same()) << "answered OK with other values";
      } else {
        EXPECT_EQ(reply, "Error");
        EXPECT_FALSE(IsSet(q->context().calibration.steps.OpenDone));
        int changed = 0;
        for (int k = 1; k <= 101; ++k) changed += m.StdOpen1Re[k] != 0.5;
        EXPECT_EQ(changed, 0) << "points of a failed standard stored";
      }
      // The client's averaging is back in the instrument.
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      EXPECT_EQ(emu.state().averages, 1);
      EXPECT_EQ(q->MeasCal("S11", "OPEN"), "OK");
      EXPECT_TRUE(same());
    }
  }
}

TEST_F(StrayBytesTest, GetInfoAnswersNoValueFromAShiftedReply) {
  emu.setPacing(emu::Pacing{true, false});
  const std::string model = q->GetInfo("MODEL"), serial = q->GetInfo("SN"), temperature = q->GetInfo("TEMP");
  ASSERT_EQ(model, "ZT40-22-07");
  ASSERT_EQ(serial, "417");
  ASSERT_NE(temperature, "0");
  const struct {
    const char* keyword;
    const char* command;
    std::size_t after;
    Bytes stray;
    std::string clean, error;
  } rows[] = {
      {"MODEL", "*IDN?", 0, {'Z'}, model, ""},
      {"MODEL", "*IDN?", 5, {0x00}, model, ""},
      {"MODEL", "*IDN?", 12, {'\n'}, model, ""},
      {"MODEL", "Q", 1, {'Z'}, model, ""},
      {"SN", "P", 0, {'0'}, serial, "0"},
      {"SN", "P", 2, {0x00, '1'}, serial, "0"},
      {"SN", "P", 4, {'7'}, serial, "0"},
      {"SN", "Q", 0, {0x52}, serial, "0"},
      {"TEMP", "T", 0, {0x52}, temperature, "0"},
      {"TEMP", "T", 1, {0x00}, temperature, "0"},
      {"TEMP", "T", 2, {0x03}, temperature, "0"},
      {"TEMP", "Q", 1, {0x52}, temperature, "0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.keyword) + ", " + Describe(r.stray) + " after " + std::to_string(r.after) +
                 " bytes of the " + r.command + " reply");
    emu.addFault(emu::Fault::strayInReply(r.command, r.after, r.stray));
    const std::string got = q->GetInfo(r.keyword);
    if (got != r.clean) {
      EXPECT_EQ(got, r.error);
      EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    }
    EXPECT_EQ(q->GetInfo(r.keyword), r.clean);
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  }
}

// A stray byte near the end of a reply fills the reply's count while its
// own last bytes are still on their way: an adaptor hands them over late.
// One byte, or three that make a word the averages can sum (on a word
// boundary, so every word of the shifted reply is within range) or three
// that do not.
struct LateTail {
  Bytes stray;
  std::size_t lastBytes;  // the reply's own bytes that come late, behind the stray ones
  double lateMs;
};
const LateTail kLateTails[] = {
    {{0x00}, 1, 2}, {{0x00, 0x12, 0x34}, 3, 5}, {{0xFF}, 1, 16}, {{0xFF, 0xFF, 0xFF}, 3, 40},
    {{0x00}, 1, 40}, {{0x00, 0x12, 0x34}, 3, 16}, {{0x52}, 1, 5}, {{0x00, 0x00, 0x00}, 3, 2},
};
// The emulator's fault pair: the stray bytes placed in front of the late
// ones, in a reply of `length` bytes.
void AddLateTail(emu::Emulator& emu, const std::string& command, std::size_t length, const LateTail& l) {
  emu.addFault(emu::Fault::strayInReply(command, length - l.lastBytes, l.stray));
  emu.addFault(emu::Fault::lateTail(command, l.lastBytes, l.lateMs));
}
std::string Describe(const LateTail& l) {
  return Describe(l.stray) + " in front of the last " + std::to_string(l.lastBytes) + " bytes, " +
         std::to_string(int(l.lateMs)) + " ms late";
}

TEST_F(StrayBytesTest, AStrayByteNearTheEndOfASweepWhoseTailComesLateIsNeverAValue) {
  // Every sweep type meets every delay, and each stray shape twice.
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    const SweepType& t = kTypes[i];
    Apply(t);
    ExpectRight(t);
    for (std::size_t k = 0; k < 4; ++k) {
      const LateTail& l = kLateTails[(2 * i + k) % std::size(kLateTails)];
      SCOPED_TRACE(std::string(t.name) + ", " + Describe(l));
      OnTime([&] {
        AddLateTail(emu, t.trigger, std::size_t(101 * t.bytesPerPoint), l);
        ExpectFaultedThenRight(t);
      });
    }
  }
}

TEST_F(StrayBytesTest, AStrayByteNearTheEndOfAStandardWhoseTailComesLateStoresNothing) {
  ASSERT_EQ(q->MeasCal("S11", "OPEN"), "OK");
  const Measurement clean = st().shared.meas;
  for (const LateTail& l : kLateTails) {
    SCOPED_TRACE(Describe(l));
    Measurement& m = st().shared.meas;
    m.StdOpen1Re.Fill(0.5);
    q->context().calibration.steps.OpenDone = kFalse;
    AddLateTail(emu, "M", 101 * 12, l);
    const std::string reply = q->MeasCal("S11", "OPEN");
    int changed = 0, wrong = 0;
    for (int k = 1; k <= 101; ++k) {
      changed += m.StdOpen1Re[k] != 0.5;
      wrong += m.StdOpen1Re[k] != clean.StdOpen1Re[k] || m.StdOpen1Im[k] != clean.StdOpen1Im[k];
    }
    if (reply == "OK") {
      EXPECT_EQ(wrong, 0) << "answered OK with other values";
    } else {
      EXPECT_EQ(reply, "Error");
      EXPECT_FALSE(IsSet(q->context().calibration.steps.OpenDone));
      EXPECT_EQ(changed, 0) << "points of a failed standard stored";
    }
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    EXPECT_EQ(emu.state().averages, 1);
    EXPECT_EQ(q->MeasCal("S11", "OPEN"), "OK");
  }
}

TEST_F(StrayBytesTest, GetInfoAnswersNoValueFromAReplyWhoseTailComesLate) {
  const std::string model = q->GetInfo("MODEL"), serial = q->GetInfo("SN"), temperature = q->GetInfo("TEMP");
  ASSERT_EQ(model, "ZT40-22-07");
  const struct {
    const char* keyword;
    const char* command;
    std::size_t length;
    LateTail late;
    std::string clean, error;
  } rows[] = {
      {"MODEL", "*IDN?", 12, {{'0'}, 1, 2}, model, ""},  {"MODEL", "*IDN?", 12, {{'0', '.', '1'}, 3, 40}, model, ""},
      {"SN", "P", 4, {{'9'}, 1, 5}, serial, "0"},         {"SN", "P", 4, {{'9', '9', '9'}, 3, 16}, serial, "0"},
      {"TEMP", "T", 2, {{0x00}, 1, 16}, temperature, "0"}, {"TEMP", "T", 2, {{0x02}, 1, 40}, temperature, "0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.keyword) + ", " + Describe(r.late));
    AddLateTail(emu, r.command, r.length, r.late);
    const std::string got = q->GetInfo(r.keyword);
    if (got != r.clean) {
      EXPECT_EQ(got, r.error);
      EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    }
    EXPECT_EQ(q->GetInfo(r.keyword), r.clean);
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  }
}

TEST_F(StrayBytesTest, ASweepPausedPastItsTimeOutLeavesTheInstrumentReadyForANewPlan) {
  // Terms that hold at every frequency: they are applied before the
  // instrument may have taken the new plan.
  emu.setErrorModel(emu::idealErrorModel());
  for (const SweepType& t : {kTypes[0], kTypes[3]}) {
    for (const double pauseMs : {150.0, 300.0, 600.0, 1000.0}) {
      SCOPED_TRACE(std::string(t.name) + ", " + std::to_string(pauseMs) + " ms");
      OnTime([&] {
        ASSERT_EQ(Plan(1024), "OK");
        Apply(t);
        // One average: the reply times out after 20 ms of silence.
        emu.addFault(emu::Fault::pausedReply(t.trigger, std::size_t(256 * t.bytesPerPoint), pauseMs, 1));
        EXPECT_EQ(q->Measure(t.name), t.noResponse);
        dialogs->log.clear();
        EXPECT_EQ(Plan(101), "OK");
        Apply(t);
        ExpectDeviceOrError(t, q->Measure(t.name));
        ExpectRight(t);
        EXPECT_EQ(emu.state().numPoints, 101);
      });
    }
  }
}

TEST_F(StrayBytesTest, AMeasureAfterAnUnansweredPlanLoadSendsThePlanFirst) {
  const SweepType& t = kTypes[3];
  // Terms that hold at every frequency (they are applied before the
  // instrument took the new plan), and a device whose phase turns fast with
  // it: the old plan's readings are far from the new plan's values.
  emu.setErrorModel(emu::idealErrorModel());
  emu.connect(emu::devices::through(5e-9, 6));
  // The probe before the header, and one after the fifth block.
  for (const int blocksBefore : {0, 5}) {
    SCOPED_TRACE(std::to_string(blocksBefore) + " blocks taken");
    ASSERT_EQ(Plan(1024), "OK");
    Apply(t);
    ExpectRight(t);
    int blocks = 0;
    emu.setCommandObserver([&](const emu::ReceivedCommand& c) {
      if (c.name == "W" && ++blocks == blocksBefore + 1) emu.addFault(emu::Fault::noReply("Q", 1));
    });
    if (blocksBefore == 0) emu.addFault(emu::Fault::noReply("Q", 1));
    dialogs->log.clear();
    EXPECT_EQ(Plan(201), "OK");
    emu.setCommandObserver(nullptr);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"critical|Load Freq Sweep|No Response"}));
    Apply(t);
    const std::string reply = q->Measure(t.name);
    ExpectDeviceOrError(t, reply);
    EXPECT_EQ(reply, "OK") << "the plan could have been sent again";
    EXPECT_EQ(emu.state().numPoints, 201);
    ExpectRight(t);
  }
}

}  // namespace
}  // namespace qv::lib::testing
