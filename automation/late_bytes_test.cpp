// Bytes the library did not ask for: a stray byte waiting on the line, a
// probe answer that comes after its time-out, the rest of a sweep that
// paused past its time-out. None of them may become part of a later reply:
// each call answers with the sweep's true values or with a link error, and
// the call after it is right again. "Right again" rests on the sweep's 20 ms
// silence rule, so a case is run again when a late thread, not the library,
// broke it.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "emulator/faults.h"
#include "emulator/late_threads.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace qv::lib::testing {
namespace {

struct SweepType {
  const char* name;
  Flag CalData::*flag;
  const char* trigger;
  int bytesPerPoint;
  const char* noResponse;
  int firstArray, endArray;  // the corrected arrays the sweep writes, S11 re, S11 im, S21 re, ...
};

const SweepType kTypes[] = {
    {"S11", &CalData::CalS11On, "M", 12, "No Response (measure S11)", 0, 2},
    {"S21", &CalData::CalS21On, "S", 12, "No Response (measure S21)", 2, 4},
    {"S11+S21", &CalData::CalS11S21On, "YO", 18, "No Response (measure all)", 0, 4},
    {"S22", &CalData::Cal12TermOn, "A", 36, "No Response (measure all)", 0, 8},
};

constexpr int kPoints = 101;
constexpr double kSilenceMarginMs = 10;

class LateBytesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    // A passive device: nothing it gives can overload a port.
    emu.connect(emu::devices::attenuator(10));
    ASSERT_TRUE(Plan101());
    for (const SweepType& t : kTypes) {
      OnTime([&] {
        Apply(t);
        ASSERT_EQ(q->Measure(t.name), "OK") << t.name;
      });
      if (HasFatalFailure() || IsSkipped()) return;
      truth_.push_back(Values(t));
    }
  }
  template <class Attempt>
  void OnTime(Attempt&& attempt) {
    emu::testing::HoldsUnlessLate(emu, kSilenceMarginMs, std::forward<Attempt>(attempt));
  }
  bool Plan101() { return q->SetFreqPlan(3, 29.97, std::int16_t(kPoints), std::int16_t(0)) == "OK"; }
  // The applied calibration of one type with ideal terms: the corrected
  // values are the instrument's ratios.
  void Apply(const SweepType& t) {
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*t.flag = kTrue;
    cal.CalPresent = kTrue;
    cal.Terms = ErrorTerms{};
    for (PointArray* a : {&cal.Terms.ERFRe, &cal.Terms.ETFRe, &cal.Terms.ERRRe, &cal.Terms.ETRRe}) a->Fill(1.0);
  }
  // The corrected values a sweep of type `t` gives, every point.
  std::vector<double> Values(const SweepType& t) {
    const Measurement& m = st().shared.meas;
    const PointArray* arrays[] = {&m.MeasS11Re, &m.MeasS11Im, &m.MeasS21Re, &m.MeasS21Im,
                                  &m.MeasS12Re, &m.MeasS12Im, &m.MeasS22Re, &m.MeasS22Im};
    std::vector<double> v;
    for (int a = t.firstArray; a < t.endArray; ++a)
      for (int k = 1; k <= kPoints; ++k) v.push_back((*arrays[a])[k]);
    return v;
  }
  // The first value that differs, if any.
  static ::testing::AssertionResult Same(const std::vector<double>& got, const std::vector<double>& want) {
    for (std::size_t k = 0; k < want.size(); ++k)
      if (got[k] != want[k])
        return ::testing::AssertionFailure() << "value " << k % kPoints + 1 << " of array " << k / kPoints << ": "
                                             << got[k] << " instead of " << want[k];
    return ::testing::AssertionSuccess();
  }
  // One sweep of type `i` after a fault: the true values or a link error,
  // never "OK" with other values nor an overload.
  void ExpectTrueOrLinkError(std::size_t i, const std::string& reply) {
    const SweepType& t = kTypes[i];
    if (reply == "OK") {
      EXPECT_TRUE(Same(Values(t), truth_[i])) << "answered OK with other values";
    } else {
      EXPECT_EQ(reply, t.noResponse);
    }
  }
  void ExpectTrue(std::size_t i) {
    EXPECT_EQ(q->Measure(kTypes[i].name), "OK");
    EXPECT_TRUE(Same(Values(kTypes[i]), truth_[i]));
  }
  // Waits until the library's port holds `n` bytes, as a stray byte would
  // wait there for the next call.
  ::testing::AssertionResult WaitingOnTheLine(int n) {
    SerialPort& port = q->context().Port();
    const double giveUp = NowMs() + 20000;
    while (port.BytesWaiting() < n) {
      if (NowMs() > giveUp) return ::testing::AssertionFailure() << port.BytesWaiting() << " of " << n << " bytes came";
      port.WaitForBytes(10);
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<std::vector<double>> truth_;
};

TEST_F(LateBytesTest, AStrayByteBeforeASweepIsDropped) {
  // Ready answers, a zero, a word's top byte, and pairs of them.
  const std::vector<std::vector<std::uint8_t>> strays = {{'R'}, {0x00}, {0xFF}, {'S', 0x80}, {0x7F, 'R'}};
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    for (const auto& stray : strays) {
      SCOPED_TRACE(std::string(kTypes[i].name) + ", " + std::to_string(stray.size()) + " bytes from " +
                   std::to_string(stray[0]));
      OnTime([&](emu::testing::RunLateness& lateness) {
        Apply(kTypes[i]);
        emu.injectBytes(stray);
        ASSERT_TRUE(WaitingOnTheLine(static_cast<int>(stray.size())));
        lateness.exchangeStarts();
        ExpectTrueOrLinkError(i, q->Measure(kTypes[i].name));
        ExpectTrue(i);
      });
    }
  }
}

TEST_F(LateBytesTest, AProbeAnsweredAfterItsTimeOutIsNotTakenForTheNextSweep) {
  // The probe waits 200 ms. An answer 100 ms late comes with the next call's
  // own answer, two answers in one arrival that the probe does not believe;
  // one 400 ms late comes before the next call and waits on the line.
  for (const double lateMs : {100.0, 400.0}) {
    for (std::size_t i = 0; i < std::size(kTypes); ++i) {
      SCOPED_TRACE(std::string(kTypes[i].name) + ", " + std::to_string(lateMs) + " ms late");
      OnTime([&] {
        Apply(kTypes[i]);
        emu.addFault(emu::Fault::delayedReply("Q", 200 + lateMs, 1));
        const std::string reply = q->Measure(kTypes[i].name);
        ExpectTrueOrLinkError(i, reply);
        if (reply != "OK" && lateMs > kDrainQuietMs) {
          ASSERT_TRUE(WaitingOnTheLine(1));
        }
        ExpectTrue(i);
      });
    }
  }
}

TEST_F(LateBytesTest, ASweepPausedPastItsTimeOutLeavesNothingForTheNextPlanAndSweep) {
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    const SweepType& t = kTypes[i];
    SCOPED_TRACE(t.name);
    OnTime([&](emu::testing::RunLateness& lateness) {
      st().shared.cal.CalPresent = kFalse;  // no calibration to fit the plan to
      ASSERT_EQ(q->SetFreqPlan(3, 3, std::int16_t(1024), std::int16_t(0)), "OK");
      lateness.exchangeStarts();
      Apply(t);
      // One average: the reply times out after 20 ms of silence; the rest of
      // it comes 150 ms later, at the line rate, for a second or more.
      emu.addFault(emu::Fault::pausedReply(t.trigger, std::size_t(100 * t.bytesPerPoint), 150, 1));
      emu.setPacing(emu::Pacing{true, false});
      EXPECT_EQ(q->Measure(t.name), t.noResponse);
      st().shared.cal.CalPresent = kFalse;
      ASSERT_TRUE(Plan101());
      emu.setPacing(emu::Pacing{});
      EXPECT_TRUE(emu.waitUntilIdle(20000));
      EXPECT_EQ(emu.state().numPoints, kPoints) << "the instrument took the new plan";
      Apply(t);
      ExpectTrue(i);
    });
  }
}

// A sweep whose first bytes come after its time-out (an adaptor that hands
// them over late) streams on while the library has given up on it: the
// settings sent next must reach an instrument that listens again, not be
// lost under the stream and then counted as held.
TEST_F(LateBytesTest, ASweepThatStartsAfterItsTimeOutLeavesTheNextSettingsTaken) {
  for (std::size_t i = 0; i < std::size(kTypes); ++i) {
    const SweepType& t = kTypes[i];
    SCOPED_TRACE(t.name);
    OnTime([&] {
      Apply(t);
      // One average: the reply times out after 20 ms of silence and starts
      // 100 ms after the trigger, at the line rate.
      emu.setPacing(emu::Pacing{true, false});
      emu.addFault(emu::Fault::delayedReply(t.trigger, 100, 1));
      EXPECT_EQ(q->Measure(t.name), t.noResponse);
      EXPECT_EQ(q->SetEnhance("AVER", std::int16_t(2)), "OK");
      ASSERT_TRUE(emu.waitUntilIdle(20000));
      EXPECT_EQ(emu.state().averages, 2) << "the instrument took the averaging sent after the late sweep";
      emu.setPacing(emu::Pacing{});
      EXPECT_EQ(q->SetEnhance("AVER", std::int16_t(1)), "OK");
      ExpectTrue(i);
    });
  }
}

}  // namespace
}  // namespace qv::lib::testing
