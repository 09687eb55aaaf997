// The tables read from the instrument by FND, the receiver offset and the
// temperature, compared with the emulator's memory and transcript.

#include <algorithm>
#include <cmath>

#include "automation/engine.h"
#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

using StartupReadsTest = LibraryTest;
using Bytes = std::vector<std::uint8_t>;

// Builds the expected "P" read command: byte count, then the address as high and low byte. For
// example, P(32, 5888) gives "P 32 23 0", because 5888 = 23 * 256 + 0.
std::string P(int count, int address) {
  return "P " + std::to_string(count) + " " + std::to_string(address / 256) + " " + std::to_string(address % 256);
}

TEST_F(StartupReadsTest, FndReadsBothLevelTablesTheReceiverTableAndTheOffset) {
  StartEmulator();
  // The emulator has to be found before any table read happens, so the transcript below starts
  // from its identification.
  ASSERT_EQ(FindEmulator(), 3);
  std::vector<std::string> want = {"Q", "*IDN?"};
  // Each block's probe also closes the block before it; the last block, and
  // the offset reply, get a closing probe of their own.
  for (int i = 0; i < 149; ++i) want.insert(want.end(), {"Q", P(32, 1024 + 32 * i)});
  // The second level table starts at 5888. That is 96 bytes past the end of the first table, since
  // 1024 + 149 * 32 = 5792.
  for (int i = 0; i < 149; ++i) want.insert(want.end(), {"Q", P(32, 5888 + 32 * i)});
  // The 77 receiver blocks of 120 bytes cover 9240 bytes from 11008. The 3070 three-byte entries
  // use 9210 of them, which ends them at 20218, the end byte checked below.
  for (int b = 0; b < 77; ++b) want.insert(want.end(), {"Q", P(120, 11008 + 120 * b)});
  want.push_back("Q");
  want.insert(want.end(), {"Q", "W 22 127 226 [22]", "Q", "C", "Q"});
  EXPECT_EQ(Transcript(), want);
  EXPECT_TRUE(Messages().empty());

  const emu::EepromImage e = emu.eeprom();
  const State& s = st().shared;
  const LibraryOnly& lib = st().lib;
  for (int cell : {1, 75, 149})
    for (int code : {0, 13, 31}) {
      // A level byte is stored minus 128, so byte 0 reads as -128 and byte 255 as 127.
      EXPECT_EQ(s.instrument.LevelTable1(cell, code), e[size_t(1024 + (cell - 1) * 32 + code)] - 128);
      EXPECT_EQ(s.instrument.LevelTable2(cell, code), e[size_t(5888 + (cell - 1) * 32 + code)] - 128);
    }
  for (int j = 1; j <= 3070; ++j) {
    const size_t a = size_t(11008 + 3 * (j - 1));
    // Column 0 is bytes a+1 and a+2 as a big-endian word divided by 10. Column 1 maps byte a onto
    // -18..-14 in steps of 4/255.
    ASSERT_FLOAT_EQ(lib.RxCalTable(0, j), float((e[a + 1] * 256.0 + e[a + 2]) / 10)) << j;
    ASSERT_FLOAT_EQ(lib.RxCalTable(1, j), float(e[a] * 4.0 / 255 - 18)) << j;
  }
  EXPECT_EQ(lib.RxCalEndByte, e[20218]);
  // The record at the offset address is the 20 MHz point.
  EXPECT_NEAR(emu.decodedPoint((32738 - 2) / 22).freqHz, 20e6, 1e3);
}

TEST_F(StartupReadsTest, ReceiverEntriesAndLevelBytesDecodeAtTheirExtremes) {
  // Entry 1 is 0x0C80 = 3200, divided by 10 to give 320. Its first byte 255 gives 255 * 4 / 255 -
  // 18 = -14. Entry 2 is all zeros, so it gives 0 and -18.
  emu.writeEeprom(11008, {255, 0x0C, 0x80, 0, 0, 0});
  emu.writeEeprom(20218, {150});
  emu.writeEeprom(1024, {0, 255});
  Connect();
  const struct {
    std::int16_t i;
    const char* want;
  } rows[] = {{1, "320,-14"}, {2, "0,-18"}, {0, "0,0"}, {3071, "0,0"}, {3072, "0,0"}};
  for (const auto& r : rows) EXPECT_EQ(q->QueryRXCal(r.i), r.want) << r.i;
  EXPECT_EQ(st().lib.RxCalEndByte, 150);
  EXPECT_EQ(st().shared.instrument.LevelTable1(1, 0), -128);
  EXPECT_EQ(st().shared.instrument.LevelTable1(1, 1), 127);
  EXPECT_THROW(q->QueryRXCal(-1), quorlink2::AutomationError);
}

// A table read that stops part-way leaves tables that are partly another
// instrument's, or none: FND takes no instrument (it answers 0, ERRFLAG
// "Error", no offset measurement), no member answers from the tables or
// sends a plan computed from them, and the next FND reads them whole.
TEST_F(StartupReadsTest, ATableReadThatStopsPartWayFailsTheFndAndTheNextReadsThemWhole) {
  Connect();
  const emu::EepromImage e = emu.eeprom();
  const std::string entry1 = q->QueryRXCal(1);
  ASSERT_EQ(entry1, q->QueryRXCal(1));
  const struct {
    const char* name;
    // Blocks 1..149 are the first level table, 150..298 the second and 299..375 the receiver
    // table, so 320 is the 22nd receiver block.
    int block;  // the table reads' "P" commands in order: 149 and 149 level blocks, 77 receiver blocks
    emu::Fault fault;
    const char* title;
  } rows[] = {
      {"stray byte in the first level block", 1, emu::Fault::strayInReply("P", 31, {0x55}), "Set Synth Level"},
      {"stray byte in the second level table", 150, emu::Fault::strayInReply("P", 31, {0x55}), "Set Synth Level"},
      {"short receiver block", 320, emu::Fault::shortReply("P", 119, 1), "Read RX Cal Data"},
      {"stray byte in the last block", 375, emu::Fault::strayInReply("P", 119, {0x55}), "Read RX Cal Data"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.clearTranscript();
    dialogs->log.clear();
    int blocks = 0;
    // Block 1 has no earlier "P" command to trigger on, so its fault is added before the search
    // starts.
    if (r.block == 1) emu.addFault(r.fault);
    emu.setCommandObserver([&](const emu::ReceivedCommand& c) {
      // The fault is armed when the block before the target is seen, so it is in place for the
      // target block's reply.
      if (c.name == "P" && ++blocks == r.block - 1) emu.addFault(r.fault);
    });
    const int found = SearchAgainWhileMissed([&] { return q->FND(); }, [&](int) { return blocks > 0; }, emu);
    emu.setCommandObserver(nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{std::string("critical|") + r.title + "|Link Error. Re-start Program."});
    // The read stops at the damaged block: no "P" command follows it.
    EXPECT_EQ(blocks, r.block) << "no read after the failure";
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    EXPECT_EQ(q->QueryRXCal(1), "Error");
    EXPECT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(-7)), "Error");
    EXPECT_EQ(q->Measure("S21"), "Error");
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    const std::vector<std::string> sent = Transcript();
    // No offset measurement, no plan, nothing of the members.
    for (const std::string& l : sent)
      EXPECT_TRUE(l == "Q" || l == "*IDN?" || l.rfind("P ", 0) == 0) << "sent after the search: " << l;
    emu.clearFaults();

    dialogs->log.clear();
    emu.clearTranscript();
    // Clearing the faults and searching again must restore everything, with no leftover from the
    // broken read.
    ASSERT_EQ(FindEmulator(), 3);
    EXPECT_TRUE(Messages().empty());
    const std::vector<std::string> again = Transcript();
    // The second search reads all 375 blocks again rather than only those after the failure.
    EXPECT_EQ(std::count_if(again.begin(), again.end(), [](const std::string& l) { return l.rfind("P ", 0) == 0; }),
              375);
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
    EXPECT_EQ(q->QueryRXCal(1), entry1);
    // The very last level cell is checked, so a block left over from the failed read would show up
    // here.
    EXPECT_EQ(st().shared.instrument.LevelTable2(149, 31), e[size_t(5888 + 148 * 32 + 31)] - 128);
    EXPECT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(-7)), "OK");
  }
}

TEST_F(StartupReadsTest, AStrayByteNearTheEndOfATableBlockWhoseTailComesLateStoresNothingOfIt) {
  Connect();
  const emu::EepromImage e = emu.eeprom();
  Instrument& ins = st().shared.instrument;
  LibraryOnly& lib = st().lib;
  // Each read cell is the instrument's, or what it held before the search.
  constexpr double kBefore = 999;
  // With allRead false, a cell may still hold kBefore but may never hold a wrong value. That is
  // how a stored partial block gets detected.
  auto cellsRight = [&](bool allRead) -> ::testing::AssertionResult {
    for (int cell = 1; cell <= 149; ++cell)
      for (int code = 0; code <= 31; ++code)
        for (const auto& [table, at] : {std::pair{&ins.LevelTable1, 1024}, std::pair{&ins.LevelTable2, 5888}}) {
          const double v = (*table)(cell, code), want = e[size_t(at + (cell - 1) * 32 + code)] - 128;
          // A level cell fails only when it differs from the memory image and, unless every read
          // counts, also differs from the placeholder.
          if (v != want && (allRead || v != kBefore))
            return ::testing::AssertionFailure() << "cell " << cell << ", code " << code << ": " << v;
        }
    for (int j = 1; j <= 3070; ++j) {
      const size_t a = size_t(11008 + 3 * (j - 1));
      const float v = lib.RxCalTable(0, j), want = float((e[a + 1] * 256.0 + e[a + 2]) / 10);
      if (v != want && (allRead || v != float(kBefore)))
        return ::testing::AssertionFailure() << "receiver entry " << j << ": " << v;
    }
    return ::testing::AssertionSuccess();
  };
  const struct {
    int block;  // the table reads' "P" commands in order: 149 and 149 level blocks, 77 receiver blocks
    std::size_t length;
    const char* title;
    Bytes stray;
    std::size_t lastBytes;
    double lateMs;
  } rows[] = {
      {1, 32, "Set Synth Level", {0x80}, 1, 2},                      // closed by the next block's probe
      {149, 32, "Set Synth Level", {0x80, 0x80, 0x80}, 3, 16},       // the table's last block
      {150, 32, "Set Synth Level", {0x00}, 1, 40},
      {299, 120, "Read RX Cal Data", {0x10, 0x01, 0x00}, 3, 5},
      {375, 120, "Read RX Cal Data", {0xFF}, 1, 16},                 // the last block of all
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("block " + std::to_string(r.block) + ", " + std::to_string(r.stray.size()) + " stray bytes, " +
                 std::to_string(int(r.lateMs)) + " ms late");
    ins.LevelTable1.Fill(kBefore);
    ins.LevelTable2.Fill(kBefore);
    lib.RxCalTable.Fill(float(kBefore));
    dialogs->log.clear();
    auto fault = [&] {
      // The stray bytes sit lastBytes before the block's end, and the tail then arrives lateMs
      // late. For block 149 that is 32 - 3 = 29 bytes in, with the last 3 bytes 16 ms late.
      emu.addFault(emu::Fault::strayInReply("P", r.length - r.lastBytes, r.stray));
      emu.addFault(emu::Fault::lateTail("P", r.lastBytes, r.lateMs));
    };
    int blocks = 0;
    if (r.block == 1) fault();
    emu.setCommandObserver([&](const emu::ReceivedCommand& c) {
      if (c.name == "P" && ++blocks == r.block - 1) fault();
    });
    const int found = q->FND();
    emu.setCommandObserver(nullptr);
    // Either outcome is accepted. The library may read every table correctly with no message, or
    // fail the search while keeping nothing of the damaged block.
    if (Messages().empty()) {
      EXPECT_EQ(found, 3);
      EXPECT_TRUE(cellsRight(true)) << "no message, other values";
    } else {
      EXPECT_EQ(found, 0) << "tables not read whole take no instrument";
      EXPECT_EQ(Messages(), std::vector<std::string>{std::string("critical|") + r.title + "|Link Error. Re-start Program."});
      EXPECT_TRUE(cellsRight(false)) << "a block that was not whole was stored";
    }
    emu.clearFaults();
    dialogs->log.clear();
    // After the faults are cleared, a plain FND has to refill every cell that still holds the
    // placeholder.
    EXPECT_EQ(q->FND(), 3);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(cellsRight(true));
  }
}

TEST_F(StartupReadsTest, OffsetReadingsAreSmoothedOverTheHistory) {
  emu.setReceiverOffsets(0.01, -0.02);
  Connect();
  const Instrument& ins = st().shared.instrument;
  EXPECT_NEAR(ins.RxOffsetA, 0.01, 1e-3);
  EXPECT_NEAR(ins.RxOffsetB, -0.02, 1e-3);
  EXPECT_EQ(q->GetInfo("DCOFF"), "OK");
  // Slot 4 of the history holds the raw pair from the newest reading. The later comparison uses it
  // to tell the readings apart.
  const Instrument::OffsetPair first = ins.RxOffsetHistory[4];

  emu.setReceiverOffsets(0.04, 0.2);
  // The test channel is 0.2 V off, well past the 0.05 V limit, while the reference channel stays
  // inside it.
  EXPECT_EQ(q->GetInfo("DCOFF"), "Error");  // the test receiver is 0.05 V off or more
  const Instrument::OffsetPair second = ins.RxOffsetHistory[4];
  // Maps a 16-bit raw value onto about -2.5..2.5 V: 0 gives -2.5 and 65535 gives 2.499924.
  auto volts = [](double raw) { return raw / 65535 * 4.999924 - 2.5; };
  // Three DCOFF-era readings: the seed (first), first again, then second.
  EXPECT_NEAR(ins.RxOffsetA, volts(0.7 * second.Ref + 0.25 * first.Ref + 0.05 * first.Ref), 1e-12);
  // The test channel uses only two weights, 0.7 and 0.3, over the same history.
  EXPECT_NEAR(ins.RxOffsetB, volts(0.7 * second.Test + 0.3 * first.Test), 1e-12);
}

TEST_F(StartupReadsTest, TemperatureHasOneDecimalAndIsZeroWhenTheInstrumentIsSilent) {
  emu.setTemperature(31.4);
  Connect();
  const std::string t = q->GetInfo("TEMP");
  EXPECT_NEAR(std::stod(t), 31.4, 0.15);
  // Exactly one digit follows the point, as in "31.4".
  EXPECT_EQ(t.find('.'), t.size() - 2) << t;
  EXPECT_FLOAT_EQ(std::round(st().lib.RxTemperature * 10) / 10, std::stof(t));
  // A single unanswered "T" command is enough to give "0", the message and the error flag.
  emu.addFault(emu::Fault::noReply("T", 1));
  EXPECT_EQ(q->GetInfo("TEMP"), "0");
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|VNA Temp Check|No Response"});
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
}

}  // namespace
}  // namespace qv::lib::testing

namespace qv::lib::testing {
namespace {

// No emulator is started here and neither FND nor InitVar runs first, so DCOFF has only the unset
// values to work with.
TEST_F(StartupReadsTest, DcoffBeforeAnyFndOrInitVarFailsAsADivisionByZero) {
  try {
    q->GetInfo("DCOFF");
    ADD_FAILURE() << "answered";
  } catch (const quorlink2::AutomationError& e) {
    EXPECT_EQ(e.number(), quorlink2::kDivisionByZero);
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  // InitVar supplies defaults that make the measurement computable. With no instrument to answer,
  // it then reports "No Response" instead of throwing.
  ASSERT_EQ(q->InitVar(), "OK");
  // With the defaults the measurement runs; no instrument answers.
  EXPECT_EQ(q->GetInfo("DCOFF"), "OK");
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|RX Offset|No Response"});
}

}  // namespace
}  // namespace qv::lib::testing
