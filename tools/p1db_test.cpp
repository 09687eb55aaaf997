/*
 * Checks the receiver-table helpers and entry rounding declared with the P1dB window: the entry a
 * frequency in Hz falls on, reading a table file of CR LF numbers, refusing a short or missing
 * file, and two-decimal rounding of ties.
 */
#include "tools/p1db.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/atomic_file.h"
#include "platform/legacy_format.h"

namespace qv {
namespace {

// Entry i belongs to 3 + i MHz at the nearest MHz: 3.4 MHz gives 0, 3.5 MHz gives 1, and 3072 MHz
// gives 3069, the last entry read.
TEST(RxTable, EntryOfTheTestFrequency) {
  struct Case {
    double hz;
    int index;
  } cases[] = {
      {3e6 + 333 * 3e6, 999},  // 1002 MHz on a 3 MHz plan
      {3e6, 0},
      {3.4e6, 0},
      {3.5e6, 1},
      {3072e6, 3069},
      {1e6, 0},       // below the table: its first entry
      {6000e6, 3069}, // beyond what was read: its last entry
  };
  for (const Case& c : cases) EXPECT_EQ(RxTableIndex(c.hz), c.index) << c.hz;
}

TEST(RxTable, ReadsThePairsAndTheTemperatureAsStartUpWritesThem) {
  const QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const std::filesystem::path path = temp.filePath("rxcal.dat").toStdString();
  std::string text;
  // Pair i is a = 1000 + i, b = -0.5 i, so entry 999 has b = -499.5 and entry 3069 has a = 4069.
  for (int i = 0; i < kRxTableRead; ++i) text += PrintNumber(1000 + i) + "\r\n" + PrintNumber(-0.5 * i) + "\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(path, text + PrintNumber(85) + "\r\n"));
  RxTable table{};
  float tcal = 0;
  ASSERT_TRUE(ReadRxTable(path, table, tcal));
  EXPECT_FLOAT_EQ(table[0].a, 1000);
  EXPECT_FLOAT_EQ(table[999].b, -499.5f);
  EXPECT_FLOAT_EQ(table[3069].a, 4069);
  EXPECT_FLOAT_EQ(tcal, 23.5f);  // 15 + 85/10

  // One number short: an error, not a table with a made-up temperature.
  ASSERT_TRUE(ReplaceFileAtomically(path, text));
  EXPECT_FALSE(ReadRxTable(path, table, tcal));
  std::filesystem::remove(path);
  EXPECT_FALSE(ReadRxTable(path, table, tcal));
}

// 3.125 and 3.375 are exact in binary, so both are true ties and the even second decimal wins.
TEST(Entries, RoundToTwoDecimalsHalvesToEven) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"3.125", 3.12}, {"3.375", 3.38}, {"abc", 0}, {"10", 10}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundTwoDecimals(Val(c.text)), c.value) << c.text;
}

}  // namespace
}  // namespace qv
