/*
 * Tests the sweep-record decoder against records built by the test helper that follows the
 * program's own synthesiser-word computation. Every band's frequency must come back within 1 kHz
 * together with its level codes, and a dense scan from 3 MHz to 3.08 GHz must stay inside that
 * bound. Records with one field altered must come back not locked. A counter word is taken apart
 * field by field. A 1024-point plan loaded through the pseudo-terminal checks the conversation's
 * block count and each decoded point's frequency and level.
 */
#include "emulator/sweep_record.h"

#include <gtest/gtest.h>

#include "emulator/emulator.h"
#include "emulator/test_support.h"

namespace qv::emu {
namespace {

using testing::computeSynthWords;

RecordBytes toRecord(const testing::Record& r) {
  // Value-initialised, so any bytes past the 22 copied stay zero.
  RecordBytes out{};
  std::copy(r.begin(), r.end(), out.begin());
  return out;
}

TEST(SweepRecord, DecodesTheFrequencyOfEveryBandToOneKilohertz) {
  struct Case {
    double f;
    int band;
  };
  // The cases straddle the band edges that computeSynthWords uses: below 800e6 is band 1, below
  // 1.6e9 is band 2, and the rest is band 3. The values near 1.8495e9 straddle the point where
  // 3.7e9 - 2f - 950e3 comes within 50 kHz of zero (f ≈ 1.849525e9), where the base switches to
  // 3.6e9.
  const Case cases[] = {
      {3e6, 1},           {20e6, 1},          {123.456789e6, 1}, {275e6, 1},       {625e6, 1},
      {625.25e6, 1},      {700e6, 1},         {799.999e6, 1},    {800e6, 2},       {800.0001e6, 2},
      {1.2e9, 2},         {1.55e9, 2},        {1.5499999e9, 2},  {1.599999e9, 2},  {1.6e9, 3},
      {1.8495e9, 3},      {1.849525e9, 3},    {1.8496e9, 3},     {2.4e9, 3},       {2.963e9, 3},
      {3.0e9, 3},         {3.08e9, 3},        {1001.0001e6, 2},  {1849.52e6, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    const DecodedRecord d = decodeSweepRecord(toRecord(computeSynthWords(c.f, {5, 7})));
    EXPECT_TRUE(d.locked) << d.problem;
    EXPECT_EQ(d.band, c.band);
    EXPECT_NEAR(d.freqHz, c.f, 1e3);
    EXPECT_EQ(d.level1Code, 5);
    EXPECT_EQ(d.level2Code, 7);
  }
}

TEST(SweepRecord, DenseScanAcrossTheRangeStaysWithinOneKilohertz) {
  double worst = 0.0;
  // About 2490 samples, at offsets that are not a round grid; the first unlocked record stops the
  // test.
  for (double f = 3e6; f <= 3.08e9; f += 1.2345678e6) {
    const DecodedRecord d = decodeSweepRecord(toRecord(computeSynthWords(f, {0, 0})));
    ASSERT_TRUE(d.locked) << f << ": " << d.problem;
    worst = std::max(worst, std::fabs(d.freqHz - f));
  }
  EXPECT_LT(worst, 1e3);
}

TEST(SweepRecord, RecordsThatTheProgramWouldGetWrongAreNotLocked) {
  const testing::Record good = computeSynthWords(1.2e9, {5, 7});
  struct Change {
    int byte;
    std::uint8_t value;
  };
  struct Case {
    const char* what;
    std::vector<Change> changes;
  };
  // Byte 14 and byte 21 are the level bytes, each a level code plus band bits (0, 96 or 32). Byte
  // 10 ends counter A, whose low two bits are the constant 01 from the +1. Byte 17 ends counter C,
  // where +4 is one step of n. Byte 5 lies in reference word 2 (bytes 4 to 7).
  const Case cases[] = {
      {"band-1 bits on a band-2 record", {{14, 5}, {21, 7}}},
      {"band-3 bits on a band-2 record", {{14, 5 + 32}, {21, 7 + 32}}},
      {"band bits differ between the level bytes", {{21, std::uint8_t(7 + 32)}}},
      {"invalid band bits", {{14, std::uint8_t(5 + 64)}, {21, std::uint8_t(7 + 64)}}},
      {"constant bits of counter A cleared", {{10, std::uint8_t(good[10] & 0xFC)}}},
      {"counter C off by one step", {{17, std::uint8_t(good[17] + 4)}}},
      {"reference word 2 wrong", {{5, std::uint8_t(good[5] + 1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Record r = good;
    for (const Change& ch : c.changes) r[size_t(ch.byte)] = ch.value;
    EXPECT_FALSE(decodeSweepRecord(toRecord(r)).locked);
  }
  // An all-zero record must not lock either.
  EXPECT_FALSE(decodeSweepRecord(RecordBytes{}).locked);
}

TEST(SweepRecord, CounterWordFields) {
  // N = 14800 = 462 * 32 + 16, range bit 1.
  const CounterWord c = decodeCounterWord(2097152u + 462u * 256u + 16u * 4u + 1u);
  EXPECT_EQ(c.n, 14800u);
  EXPECT_EQ(c.rangeBit, 1);
  EXPECT_TRUE(c.wellFormed);
  // Without the +1 the same fields are not well formed.
  EXPECT_FALSE(decodeCounterWord(462u * 256u).wellFormed);
}

TEST(SweepRecord, PlanOf1024PointsWrittenInBlocksMeasuresThePlanFrequencies) {
  Emulator emu;
  PtyClient port(emu.start());
  // The step puts point 1023 exactly on 3.08e9.
  const double start = 3e6, step = (3.08e9 - 3e6) / 1023.0;
  ASSERT_TRUE(testing::loadPlan(port, emu.eeprom(), start, step, 1024, -7.0));

  // The conversation: the count, then 181 blocks of 125 bytes, each probed.
  const auto t = emu.transcript();
  // 1024 * 22 = 22528 bytes, and (22528 + 124) / 125 = 181 blocks; the count write has 2 as its
  // first argument, so it is not counted.
  int blocks = 0;
  for (const auto& c : t)
    if (c.name == "W" && c.args[0] == 125) ++blocks;
  EXPECT_EQ(blocks, 181);
  EXPECT_EQ(emu.state().numPoints, 1024);

  const auto points = emu.decodedPoints();
  ASSERT_EQ(points.size(), 1024u);
  for (int p = 0; p < 1024; ++p) {
    ASSERT_TRUE(points[size_t(p)].locked) << p << ": " << points[size_t(p)].problem;
    ASSERT_NEAR(points[size_t(p)].freqHz, start + p * step, 1e3) << p;
    // The level comes from the level table: the program asked for -7 dBm.
    ASSERT_DOUBLE_EQ(emu.pointStimulus(p).levelDbm, -7.0) << p;
  }
}

}  // namespace
}  // namespace qv::emu
