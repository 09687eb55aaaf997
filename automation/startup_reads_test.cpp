// The tables read from the instrument by FND, the receiver offset and the
// temperature, compared with the emulator's memory and transcript.

#include <cmath>

#include "automation/engine.h"
#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

using StartupReadsTest = LibraryTest;

std::string P(int count, int address) {
  return "P " + std::to_string(count) + " " + std::to_string(address / 256) + " " + std::to_string(address % 256);
}

TEST_F(StartupReadsTest, FndReadsBothLevelTablesTheReceiverTableAndTheOffset) {
  StartEmulator();
  ASSERT_EQ(FindEmulator(), 3);
  std::vector<std::string> want = {"Q", "*IDN?"};
  for (int i = 0; i < 149; ++i) want.insert(want.end(), {"Q", P(32, 1024 + 32 * i)});
  for (int i = 0; i < 149; ++i) want.insert(want.end(), {"Q", P(32, 5888 + 32 * i)});
  for (int b = 0; b < 77; ++b) want.insert(want.end(), {"Q", P(120, 11008 + 120 * b)});
  want.insert(want.end(), {"Q", "W 22 127 226 [22]", "Q", "C"});
  EXPECT_EQ(Transcript(), want);
  EXPECT_TRUE(Messages().empty());

  const emu::EepromImage e = emu.eeprom();
  const State& s = st().shared;
  const LibraryOnly& lib = st().lib;
  for (int cell : {1, 75, 149})
    for (int code : {0, 13, 31}) {
      EXPECT_EQ(s.instrument.LevelTable1(cell, code), e[size_t(1024 + (cell - 1) * 32 + code)] - 128);
      EXPECT_EQ(s.instrument.LevelTable2(cell, code), e[size_t(5888 + (cell - 1) * 32 + code)] - 128);
    }
  for (int j = 1; j <= 3070; ++j) {
    const size_t a = size_t(11008 + 3 * (j - 1));
    ASSERT_FLOAT_EQ(lib.RxCalTable(0, j), float((e[a + 1] * 256.0 + e[a + 2]) / 10)) << j;
    ASSERT_FLOAT_EQ(lib.RxCalTable(1, j), float(e[a] * 4.0 / 255 - 18)) << j;
  }
  EXPECT_EQ(lib.RxCalEndByte, e[20218]);
  // The record at the offset address is the 20 MHz point.
  EXPECT_NEAR(emu.decodedPoint((32738 - 2) / 22).freqHz, 20e6, 1e3);
}

TEST_F(StartupReadsTest, ReceiverEntriesAndLevelBytesDecodeAtTheirExtremes) {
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

TEST_F(StartupReadsTest, AShortTableReplyIsALinkErrorAndTheSearchStillSucceeds) {
  emu.addFault(emu::Fault::shortReply("P", 31, 1));
  StartEmulator();
  EXPECT_EQ(FindEmulator(), 3);
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|Set Synth Level|Link Error. Re-start Program."});
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  // The offset measurement ran after the failed read.
  EXPECT_EQ(Transcript().back(), "C");
}

TEST_F(StartupReadsTest, OffsetReadingsAreSmoothedOverTheHistory) {
  emu.setReceiverOffsets(0.01, -0.02);
  Connect();
  const Instrument& ins = st().shared.instrument;
  EXPECT_NEAR(ins.RxOffsetA, 0.01, 1e-3);
  EXPECT_NEAR(ins.RxOffsetB, -0.02, 1e-3);
  EXPECT_EQ(q->GetInfo("DCOFF"), "OK");
  const Instrument::OffsetPair first = ins.RxOffsetHistory[4];

  emu.setReceiverOffsets(0.04, 0.2);
  EXPECT_EQ(q->GetInfo("DCOFF"), "Error");  // the test receiver is 0.05 V off or more
  const Instrument::OffsetPair second = ins.RxOffsetHistory[4];
  auto volts = [](double raw) { return raw / 65535 * 4.999924 - 2.5; };
  // Three DCOFF-era readings: the seed (first), first again, then second.
  EXPECT_NEAR(ins.RxOffsetA, volts(0.7 * second.Ref + 0.25 * first.Ref + 0.05 * first.Ref), 1e-12);
  EXPECT_NEAR(ins.RxOffsetB, volts(0.7 * second.Test + 0.3 * first.Test), 1e-12);
}

TEST_F(StartupReadsTest, TemperatureHasOneDecimalAndIsZeroWhenTheInstrumentIsSilent) {
  emu.setTemperature(31.4);
  Connect();
  const std::string t = q->GetInfo("TEMP");
  EXPECT_NEAR(std::stod(t), 31.4, 0.15);
  EXPECT_EQ(t.find('.'), t.size() - 2) << t;
  EXPECT_FLOAT_EQ(std::round(st().lib.RxTemperature * 10) / 10, std::stof(t));
  emu.addFault(emu::Fault::noReply("T", 1));
  EXPECT_EQ(q->GetInfo("TEMP"), "0");
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|VNA Temp Check|No Response"});
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
}

}  // namespace
}  // namespace qv::lib::testing

namespace qv::lib::testing {
namespace {

TEST_F(StartupReadsTest, DcoffBeforeAnyFndOrInitVarFailsAsADivisionByZero) {
  try {
    q->GetInfo("DCOFF");
    ADD_FAILURE() << "answered";
  } catch (const quorlink2::AutomationError& e) {
    EXPECT_EQ(e.number(), quorlink2::kDivisionByZero);
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  ASSERT_EQ(q->InitVar(), "OK");
  // With the defaults the measurement runs; no instrument answers.
  EXPECT_EQ(q->GetInfo("DCOFF"), "OK");
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|RX Offset|No Response"});
}

}  // namespace
}  // namespace qv::lib::testing
