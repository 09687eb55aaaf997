// The library's record of what the instrument holds, for the receiver
// offsets: they are smoothed over the readings of the instrument they were
// read from, and only over those.

#include <cmath>
#include <string>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

class InstrumentRecordTest : public LibraryTest {};

// Offsets in volts as the instrument reads them: within a few converter
// steps of what the emulator adds to its receivers.
::testing::AssertionResult OffsetsAre(const Instrument& ins, double ref, double test) {
  constexpr double kTolerance = 2e-4;
  if (std::fabs(ins.RxOffsetA - ref) < kTolerance && std::fabs(ins.RxOffsetB - test) < kTolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "offsets " << ins.RxOffsetA << ", " << ins.RxOffsetB << " instead of " << ref
                                       << ", " << test;
}

TEST_F(InstrumentRecordTest, OffsetsAreSmoothedOverOneInstrumentsReadingsOnly) {
  Connect();
  const Instrument& ins = st().shared.instrument;
  const emu::ReceiverSettings before = emu.receiver();
  ASSERT_TRUE(OffsetsAre(ins, before.refOffsetVolts, before.testOffsetVolts));

  // The same instrument, its offsets drifted: the new reading weighs 0.7,
  // the five kept ones 0.3.
  emu.setReceiverOffsets(before.refOffsetVolts + 0.01, before.testOffsetVolts - 0.01);
  q->GetInfo("DCOFF");
  EXPECT_TRUE(OffsetsAre(ins, before.refOffsetVolts + 0.007, before.testOffsetVolts - 0.007));

  // Another instrument on the same path, found by FND: nothing of the first
  // one's readings is smoothed into its offsets.
  const std::string path = emu.linkPath();
  emu.stop();
  emu::Emulator fresh;
  fresh.setReceiverOffsets(0.04, -0.03);
  fresh.start(path);
  ASSERT_EQ(SearchAgainWhileMissed([&] { return q->FND(); }, [](int found) { return found == 3; }, fresh), 3);
  EXPECT_TRUE(OffsetsAre(ins, 0.04, -0.03));
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
}

}  // namespace
}  // namespace qv::lib::testing
