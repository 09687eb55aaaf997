#include "link/sweep_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace qv {
namespace {

// Reads back what a record says: the two reference clocks and the four
// counter values with their range bits.
struct Decoded {
  double ref1, ref2;
  long n[4];
  int range[4];
  int level1, level2;
};

Decoded Decode(const Instrument& ins, int p) {
  const std::string r = SweepRecordBytes(ins, p);
  auto b = [&](int i) { return static_cast<unsigned char>(r[static_cast<size_t>(i)]); };
  Decoded d{};
  auto ref = [&](int o) { return (((b(o) * 256.0 + b(o + 1)) * 256 + b(o + 2)) * 256 + b(o + 3)) * 400e6 / 4294967296.0; };
  d.ref1 = ref(0);
  d.ref2 = ref(4);
  const int offsets[4] = {8, 11, 15, 18};
  for (int k = 0; k < 4; ++k) {
    const long w = b(offsets[k]) * 65536L + b(offsets[k] + 1) * 256L + b(offsets[k] + 2);
    EXPECT_EQ(w & 3, 1);
    d.range[k] = static_cast<int>((w >> 21) & 1);
    d.n[k] = ((w >> 8) & 0x1FFF) * 32 + ((w >> 2) & 31);
  }
  d.level1 = b(14);
  d.level2 = b(21);
  return d;
}

struct TableFixture : ::testing::Test {
  std::unique_ptr<Instrument> ins = std::make_unique<Instrument>();
  void SetUp() override {
    ins->LevelTableStart = 3e6;
    ins->LevelTableStep = 20e6;
    ins->Level2Target = 13;
    // Table 1: code k gives -k dBm; table 2: code k gives k.
    for (int c = 1; c <= 149; ++c)
      for (int k = 0; k <= 31; ++k) ins->LevelTable1(c, k) = -k, ins->LevelTable2(c, k) = k;
  }
};

TEST_F(TableFixture, RecordsPutTheSynthesisersWhereTheFrequencyNeedsThem) {
  struct Case {
    double f;
    int bandBits;
  };
  const Case cases[] = {{3e6, 0},     {20e6, 0},      {625e6, 0},     {700e6, 0},   {799.9999e6, 0},
                        {800e6, 96},  {1.2e9, 96},    {1.5999999e9, 96}, {1.6e9, 32}, {1.849525e9, 32},
                        {1.8496e9, 32}, {2.5e9, 32}, {3.08e9, 32}};
  for (const Case& c : cases) {
    ComputeSynthWords(c.f, 7, -5, *ins);
    const Decoded d = Decode(*ins, 7);
    EXPECT_EQ(d.level1, 5 + c.bandBits) << c.f;
    EXPECT_EQ(d.level2, 13 + c.bandBits) << c.f;
    const double fa = d.ref1 * d.n[0] / 280, fb = d.ref1 * d.n[1] / 280;
    const double fc = d.ref2 * d.n[2] / 280, fd = d.ref2 * d.n[3] / 280;
    if (c.f < 800e6) {
      // B - A is the frequency, D - C the frequency plus the 950 kHz offset.
      EXPECT_NEAR(fb - fa, c.f, 1e3) << c.f;
      EXPECT_NEAR(fd - fc, c.f + 950e3, 1e3) << c.f;
      const double lo = std::min(3.7e9 - c.f, 3.075e9);
      EXPECT_NEAR(fa, lo, 300e3) << c.f;
    } else {
      const double x = c.f < 1.6e9 ? 2 * c.f : c.f;
      const double k = c.f < 1.6e9 ? 1.9e6 : 950e3;
      EXPECT_NEAR(fa, x, 1e3) << c.f;
      EXPECT_NEAR(fc, x + k, 1e3) << c.f;
      const double base = std::fabs(3.7e9 - 2 * c.f - k) < 50e3 ? 3.6e9 : 3.7e9;
      EXPECT_LE(fb, base + 1) << c.f;
      EXPECT_GT(fb, base - d.ref1 / 280 - 1) << c.f;
      EXPECT_EQ(d.range[1], 1);
      EXPECT_EQ(d.range[3], 1);
    }
  }
  // Near 1.8495 GHz the second synthesisers move to 3.6 GHz.
  ComputeSynthWords(1.849525e9, 0, 0, *ins);
  Decoded near = Decode(*ins, 0);
  EXPECT_NEAR(near.ref1 * near.n[1] / 280, 3.6e9, 2e6);
  ComputeSynthWords(1.8496e9, 0, 0, *ins);
  near = Decode(*ins, 0);
  EXPECT_NEAR(near.ref1 * near.n[1] / 280, 3.7e9, 2e6);
}

// A frequency whose first reference word ends just below a whole number of
// 256ths, so that rounding its last byte would give 256.
double FrequencyWithLowByteRoundingTo256() {
  for (double f = 1.7e9; f < 3.0e9; f += 100) {
    const double na = std::floor(f * 280 / 70e6 + 0.5);
    const double t = 4294967296.0 * (280 * f / na) / 400e6;
    if (t - std::floor(t / 256) * 256 >= 255.5) return f;
  }
  return 0;
}

TEST_F(TableFixture, EdgeCasesOfTheRecord) {
  using Tables = std::function<void(Instrument&)>;
  const Tables plain = [](Instrument&) {};
  const Tables farAway = [](Instrument& in) {
    for (int c = 1; c <= 149; ++c)
      for (int k = 0; k <= 31; ++k) in.LevelTable1(c, k) = 100, in.LevelTable2(c, k) = 100;
  };
  const Tables ties = [&](Instrument& in) {
    farAway(in);
    in.LevelTable1(50, 4) = -9, in.LevelTable1(50, 9) = -11;  // both 1 dB from -10
    in.LevelTable2(50, 6) = 12, in.LevelTable2(50, 2) = 14;   // both 1 from 13
  };
  const Tables lastCell = [&](Instrument& in) {
    farAway(in);
    in.LevelTable1(149, 17) = -10;
    in.LevelTable1(148, 3) = -10;
  };
  struct Case {
    const char* what;
    double f;
    Tables tables;
    int level1, level2;  // codes, band bits included
    double base;         // where synthesiser B runs in bands 2 and 3 (0: not checked)
  };
  const double lowByte = FrequencyWithLowByteRoundingTo256();
  ASSERT_GT(lowByte, 0);
  const Case cases[] = {
      {"799.9999 MHz is band 1", 799.9999e6, plain, 10, 13, 0},
      {"800 MHz is band 2", 800e6, plain, 10 + 96, 13 + 96, 3.7e9},
      {"1.6 GHz is band 3", 1.6e9, plain, 10 + 32, 13 + 32, 3.7e9},
      {"1.849525 GHz moves B to 3.6 GHz", 1.849525e9, plain, 10 + 32, 13 + 32, 3.6e9},
      {"75 kHz away it stays at 3.7 GHz", 1.8496e9, plain, 10 + 32, 13 + 32, 3.7e9},
      {"no code within reach keeps 27 and 31", 1e9, farAway, 27 + 96, 31 + 96, 0},
      {"ties keep the lower code", 3e6 + 49 * 20e6 + 5e6, ties, 4 + 96, 2 + 96, 0},
      {"2.983 GHz uses cell 149", 2.983e9, lastCell, 17 + 32, 31 + 32, 0},
      {"3.08 GHz uses cell 149", 3.08e9, lastCell, 17 + 32, 31 + 32, 0},
      {"2.9629 GHz is still cell 148", 2.9629e9, lastCell, 3 + 32, 31 + 32, 0},
      {"a low byte that would round to 256 carries 255", lowByte, plain, 10 + 32, 13 + 32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.tables(*ins);
    ComputeSynthWords(c.f, 3, -10, *ins);
    const Decoded d = Decode(*ins, 3);
    EXPECT_EQ(d.level1, c.level1);
    EXPECT_EQ(d.level2, c.level2);
    if (c.base > 0) {
      EXPECT_NEAR(d.ref1 * d.n[1] / 280, c.base, 2e6);
    }
    if (c.f == lowByte) {
      const std::string rec = SweepRecordBytes(*ins, 3);
      const double na = std::floor(c.f * 280 / 70e6 + 0.5);
      const double t = 4294967296.0 * (280 * c.f / na) / 400e6;
      EXPECT_EQ(static_cast<unsigned char>(rec[3]), 255);
      EXPECT_EQ(static_cast<unsigned char>(rec[2]), static_cast<int>(std::floor(t / 256)) % 256) << "no carry";
    }
  }
}

// Plans are checked before they get here, but a record is computed for any
// frequency it is given: it must hold bytes, whatever the number.
TEST_F(TableFixture, FrequenciesOutsideTheRangeStillGiveBytes) {
  const double inf = std::numeric_limits<double>::infinity();
  for (double f : {-1e300, -1.0, 0.0, 1e12, 1e300, std::numeric_limits<double>::max(), inf, -inf,
                   std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(f);
    ins->SynthTable.Fill(0);
    ComputeSynthWords(f, 3, 0, *ins);
    for (int i = 0; i < kSweepRecordSize; ++i) {
      const double cell = ins->SynthTable[22 * 3 + 3 + i];
      EXPECT_TRUE(cell >= 0 && cell <= 255 && cell == std::floor(cell)) << "byte " << i << ": " << cell;
    }
    EXPECT_GE(ins->Level1Code, 0);
    EXPECT_LE(ins->Level1Code, 31);
  }
}

TEST(PlanFitsInstrument, OnlyPlansTheInstrumentCanSweep) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct Case {
    double start, stop, step;
    int points;
    bool fits;
  } cases[] = {
      {3e6, 3e9, 2997e6 / 100, 101, true},
      {3e6, 3.072e9, 3e6, 1024, true},
      {3e6, 3.08e9, 3.077e9, 2, true},
      {3e6, 3e6 + 100 * 50, 100, 51, true},             // the finest step
      {3e6, 3e9 + 0.5, 2997e6 / 100, 101, true},        // the stop as a file may keep it
      {3000100, 3080000100, 61540000, 51, true},        // the step rounded up to 100 Hz
      {2999999, 3e9, 1e6, 101, false},
      {3.0800001e9, 3.09e9, 100, 2, false},
      {3e6, 3.1e9, 3.097e9, 2, false},                  // the last point beyond the top
      {3e6, 3e9, -100, 101, false},
      {1e308, 3e9, 1e6, 101, false},
      {3e6, 3e9, 1e308, 101, false},
      {3e6, 1e308, 1e6, 101, false},
      {3e6, 1e6, 1e6, 101, false},
      {inf, 3e9, 1e6, 101, false},
      {3e6, 3e9, nan, 101, false},
      {3e6, nan, 1e6, 101, false},
      {3e6, 3e9, 1e6, 0, false},
      // One point has no step to find a frequency's point by.
      {3e6, 3e6, 0, 1, false},
      {1e8, 2e8, 0, 1, false},
      {3e6, 3e6 + 1e6, 1e6, 1, false},
      // Steps no plan of the instrument has, and stops its steps do not reach.
      {3.08e9, 3.08e9, 0, 51, false},
      {3e6, 3e6, 0, 101, false},
      {3e6, 3e6 + 100, 1, 101, false},
      {3e6, 3e6 + 5000, 50, 101, false},
      {3e6, 3e9, 1e6, 101, false},
      {3e6, 1e9, 29.97e6, 101, false},
      {3e6, 3e9 + 2, 2997e6 / 100, 101, false},
      {3e6, 3e9, 1e6, kMaxPoints + 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlanFitsInstrument(c.start, c.stop, c.step, c.points), c.fits)
        << c.start << " " << c.stop << " " << c.step << " " << c.points;
  }
}

TEST(CalStatusAfterChange, MarksAChangedPlanOrLevel) {
  auto s = std::make_unique<State>();
  EXPECT_EQ(CalStatusAfterChange(*s), "");
  s->cal.CalS21On = kTrue;
  EXPECT_EQ(CalStatusAfterChange(*s), "S21 Cal");
  s->settings.Port1Level = -3;
  EXPECT_EQ(CalStatusAfterChange(*s), "S21 Cal ?");
  s->cal.CalS11S21On = kTrue;  // the last flag tested wins
  EXPECT_EQ(CalStatusAfterChange(*s), "S11+S21 Cal ?");
}

}  // namespace
}  // namespace qv
