// SetFreqPlan and plan loading: the conversation, block counts, progress and
// what the instrument makes of the records.

#include "automation/engine.h"
#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

class SweepLoadingTest : public LibraryTest {
 protected:
  // Each test starts connected to the emulator and records, in order, every value the calibration
  // progress callback reports in progress.
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    q->context().calibration.onProgress = [this](int v) { progress.push_back(v); };
  }
  // Converts the point count and level to int16 before the call so rows can pass plain ints; the
  // level defaults to 0.
  std::string Plan(double startMHz, double stepMHz, int n, int level = 0) {
    return q->SetFreqPlan(startMHz, stepMHz, std::int16_t(n), std::int16_t(level));
  }
  // The block writes of the transcript: their start addresses.
  std::vector<int> BlockAddresses() {
    std::vector<int> out;
    // A block write is a W with 128 arguments: 125, then the start address as high and low byte,
    // then the block's 125 values. For example, address bytes 0 and 127 give 127.
    for (const emu::ReceivedCommand& c : emu.transcript())
      if (c.name == "W" && c.args.size() == 128 && c.args[0] == 125) out.push_back(c.args[1] * 256 + c.args[2]);
    return out;
  }
  std::vector<int> progress;
};

// Blocks start 125 apart from address 2, so block 17 starts at 2127 and its last value lands at
// 2251. Progress is 0 before any block, then 100*b/17 after block b: 0, 0, 5, 11, ... 100, which
// makes 19 values.
TEST_F(SweepLoadingTest, HundredAndOnePointsGoOutAsHeaderAndEighteenBlocks) {
  ASSERT_EQ(Plan(3, 29.97, 101), "OK");
  const std::vector<std::string> t = Transcript();
  ASSERT_GE(t.size(), 2u + 18 * 2);
  EXPECT_EQ(t[0], "Q");
  // The header's last two numbers are the point count as high and low byte: 101 is "0 101", and
  // 1024 in the next test is "4 0".
  EXPECT_EQ(emu.transcript()[1].text(true), "W 2 0 0 0 101");
  for (int b = 0; b < 18; ++b) {
    const int a = 2 + 125 * b;
    EXPECT_EQ(t[size_t(2 + 2 * b)], "W 125 " + std::to_string(a / 256) + " " + std::to_string(a % 256) + " [125]");
    EXPECT_EQ(t[size_t(3 + 2 * b)], "Q");
  }
  EXPECT_EQ(t.size(), 2u + 18 * 2);
  EXPECT_EQ(BlockAddresses().back() + 124, 2251);
  std::vector<int> want = {0};
  for (int b = 0; b < 18; ++b) want.push_back(100 * b / 17);
  EXPECT_EQ(progress, want);
  // Read as start, stop and step in hertz, then points and level: 3 MHz plus 100 steps of 29.97
  // MHz gives the 3000 MHz stop.
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,0");
  EXPECT_TRUE(IsSet(st().shared.run.SweepLoaded));
}

// Each lastAddress is 2 + 125 × (blocks − 1): 181 blocks end at 22502, 3 at 252, and a single
// block at 2.
TEST_F(SweepLoadingTest, BlockCountsFollowThePointCount) {
  const struct {
    double start, step;
    int n;
    const char* header;
    size_t blocks;
    int lastAddress;
  } rows[] = {
      {3, 3, 1024, "W 2 0 0 4 0", 181, 22502},
      {3, 1, 12, "W 2 0 0 0 12", 3, 252},
      {3, 1, 6, "W 2 0 0 0 6", 2, 127},
      {3, 1, 3, "W 2 0 0 0 3", 1, 2},
      {3, 1, 2, "W 2 0 0 0 2", 1, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.n);
    emu.clearTranscript();
    progress.clear();
    ASSERT_EQ(Plan(r.start, r.step, r.n), "OK");
    EXPECT_EQ(emu.transcript()[1].text(true), r.header);
    const std::vector<int> blocks = BlockAddresses();
    ASSERT_EQ(blocks.size(), r.blocks);
    EXPECT_EQ(blocks.back(), r.lastAddress);
    // The bar starts at 0 and ends at 100, also when one block holds the plan.
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    // There is one progress value per block plus the leading 0, so a single block reports only 0
    // and 100.
    EXPECT_EQ(progress.size(), r.blocks + 1);
  }
}

// The emulator decodes the records it was sent. Every point must lie within 1 kHz of start + p ×
// step and be locked; otherwise its problem text is printed.
TEST_F(SweepLoadingTest, TheInstrumentDecodesThePlansFrequencies) {
  for (const auto& [start, step, n] : {std::tuple{3.0, 29.97, 101}, std::tuple{100.0, 2.5, 1024},
                                      std::tuple{700.0, 10.0, 201}}) {
    ASSERT_EQ(Plan(start, step, n, -7), "OK");
    const std::vector<emu::DecodedRecord> points = emu.decodedPoints();
    ASSERT_EQ(points.size(), size_t(n));
    for (int p = 0; p < n; ++p) {
      ASSERT_NEAR(points[size_t(p)].freqHz, (start + p * step) * 1e6, 1e3) << p;
      ASSERT_TRUE(points[size_t(p)].locked) << p << " " << points[size_t(p)].problem;
    }
  }
  // Only the last plan's level of −7 remains; the list's 21 entries match the accepted levels 0
  // down to −20.
  EXPECT_EQ(q->context().calibration.LvlCombo().ListIndex, 7);
  EXPECT_EQ(q->context().calibration.LvlCombo().List.size(), 21u);
}

TEST_F(SweepLoadingTest, InvalidPlansAreRefusedAndChangeNothing) {
  const struct {
    Quorlink_02::Variant start, step, n, level;
    const char* want;
  } rows[] = {
      {3.0, 3.01, std::int16_t(1024), std::int16_t(0), "Error"},  // stop 3082.23 MHz
      {3.0, 3.01, std::int16_t(1023), std::int16_t(0), "OK"},
      {3.0, 3.0, std::int16_t(1024), std::int16_t(0), "OK"},
      {3.0, 0.0001, std::int16_t(101), std::int16_t(0), "OK"},  // 100 Hz
      {3.0, 0.00009, std::int16_t(101), std::int16_t(0), "Error"},
      {3.0, 1.0, std::int16_t(1), std::int16_t(0), "Error"},
      {3.0, 1.0, std::int16_t(1025), std::int16_t(0), "Error"},
      {3.0, 1.0, std::int16_t(101), std::int16_t(1), "Error"},
      {3.0, 1.0, std::int16_t(101), std::int16_t(-21), "Error"},
      {2.9, 1.0, std::int16_t(101), std::int16_t(0), "Error"},
      {"3", "1", "101", "-20", "OK"},
      {"three", 1.0, std::int16_t(101), std::int16_t(0), "Error"},
      {3.0, 1.0, 1e9, std::int16_t(0), "Error"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.start.ToText() + " " + r.step.ToText() + " " + r.n.ToText() + " " + r.level.ToText());
    // InitVar restores the default plan before each row, so a refused row must leave exactly that
    // plan and send nothing to the instrument.
    ASSERT_EQ(q->InitVar(), "OK");
    emu.clearTranscript();
    EXPECT_EQ(q->SetFreqPlan(r.start, r.step, r.n, r.level), r.want);
    if (std::string(r.want) == "Error") {
      EXPECT_EQ(q->GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,0");
      EXPECT_TRUE(Transcript().empty());
    }
  }
}

// The Q check gets no reply, yet the call still answers OK. The failure surfaces as one critical
// message and sets ERRFLAG, and the plan is recorded anyway (10 MHz + 50 × 1 MHz = 60 MHz stop).
TEST_F(SweepLoadingTest, ASilentInstrumentIsReportedAndThePlanStillAnswersOK) {
  emu.addFault(emu::Fault::noReply("Q"));
  EXPECT_EQ(Plan(10, 1, 51), "OK");
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|Load Freq Sweep|No Response"});
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "10000000,60000000,1000000,51,0");
}

}  // namespace
}  // namespace qv::lib::testing
