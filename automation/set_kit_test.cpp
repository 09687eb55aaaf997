// SetKit: one port's kit from the client's values and its standard data
// files (load: 101 records of MHz, real, imaginary; through: MHz and the
// eight values), and the refusals that leave the kit as it was.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

namespace fs = std::filesystem;

class SetKitTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    dir = TempFile("kits");
    fs::create_directories(dir);
  }

  std::string Write(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // `rows` records of `columns` numbers: row r at r * 30 MHz, then
  // value(r, c) for the other columns, with every separator a standard data
  // file may use between numbers (commas, blanks, line ends) in turn.
  static std::string Table(int rows, int columns, double scale) {
    std::ostringstream out;
    for (int r = 1; r <= rows; ++r) {
      out << r * 30;
      for (int c = 2; c <= columns; ++c) out << (c % 3 == 0 ? " " : " , ") << Value(r, c, scale);
      out << (r % 2 ? "\r\n" : "\n");
    }
    return out.str();
  }
  static double Value(int r, int c, double scale) { return scale * (r * 0.001 + c * 0.01); }

  CalKit& kit() { return st().shared.kit; }

  fs::path dir;
};

TEST_F(SetKitTest, PortOneTakesItsValuesAndBothTables) {
  const std::string load = Write("load.txt", Table(101, 3, 1));
  const std::string thru = Write("thru.txt", Table(101, 9, -1) + "trailing words are not read\r\n");
  ASSERT_EQ(q->SetKit("N50", "male", 10, 2.5e-15, 1e-25, -2e-35, 3e-46, 1, "True", load, "-1", thru), "OK");
  const CalKit& k = kit();
  EXPECT_EQ(k.Kit1Name, "N50");
  EXPECT_TRUE(IsSet(k.Kit1Male));
  EXPECT_FLOAT_EQ(k.Kit1Offset, 0.01f);
  EXPECT_FLOAT_EQ(k.Kit1OffsetDelay, static_cast<float>(0.01 / 299792458.0));
  EXPECT_EQ(k.Kit1OpenC0, 2.5e-15);
  EXPECT_EQ(k.Kit1OpenC1, 1e-25);
  EXPECT_EQ(k.Kit1OpenC2, -2e-35);
  EXPECT_EQ(k.Kit1OpenC3, 3e-46);
  EXPECT_TRUE(IsSet(k.LoadDataPresent1) && IsSet(k.LoadDataRead1));
  EXPECT_TRUE(IsSet(k.ThruDataPresent));
  for (int r : {1, 50, 101}) {
    EXPECT_FLOAT_EQ(k.LoadStdData1(r, 1), static_cast<float>(r * 30e6)) << r;
    EXPECT_FLOAT_EQ(k.ThruStdData(r, 1), static_cast<float>(r * 30e6)) << r;
    for (int c = 2; c <= 3; ++c) EXPECT_FLOAT_EQ(k.LoadStdData1(r, c), static_cast<float>(Value(r, c, 1)));
    for (int c = 2; c <= 9; ++c) EXPECT_FLOAT_EQ(k.ThruStdData(r, c), static_cast<float>(Value(r, c, -1)));
  }
  // Port 2 was not touched.
  EXPECT_EQ(k.Kit2Name, "");
  EXPECT_FALSE(IsSet(k.LoadDataPresent2));
}

// Without load data port 1 has an ideal load, while port 2 keeps the load
// data it had; the through belongs to port 1 only; the sex is male only for
// "male" in any letter case.
TEST_F(SetKitTest, WhatEachPortKeepsWithoutData) {
  const std::string load = Write("load.txt", Table(101, 3, 1));
  ASSERT_EQ(q->SetKit("A", "MALE", 0, 0, 0, 0, 0, 1, "1", load, "0", ""), "OK");
  ASSERT_EQ(q->SetKit("B", "Male", 0, 0, 0, 0, 0, 2, "true", load, "False", ""), "OK");
  ASSERT_TRUE(IsSet(kit().LoadDataPresent1) && IsSet(kit().LoadDataPresent2));
  EXPECT_TRUE(IsSet(kit().Kit1Male) && IsSet(kit().Kit2Male));

  ASSERT_EQ(q->SetKit("A2", "female", 5, 0, 0, 0, 0, 1, "False", "", "False", ""), "OK");
  EXPECT_FALSE(IsSet(kit().LoadDataPresent1) || IsSet(kit().LoadDataRead1));
  EXPECT_FALSE(IsSet(kit().Kit1Male));
  ASSERT_EQ(q->SetKit("B2", "M", 12.5, 0, 0, 0, 0, 7, "0", "", "True", "/nonexistent/thru.txt"), "OK");
  EXPECT_TRUE(IsSet(kit().LoadDataPresent2) && IsSet(kit().LoadDataRead2));
  EXPECT_FLOAT_EQ(kit().LoadStdData2(101, 1), 3030e6f);
  EXPECT_FALSE(IsSet(kit().ThruDataPresent));
  EXPECT_EQ(kit().Kit2Name, "B2");
  EXPECT_FALSE(IsSet(kit().Kit2Male));
  EXPECT_FLOAT_EQ(kit().Kit2Offset, 0.0125f);
}

// A refused call changes nothing: not the kit's values, not its tables, not
// the load and through flags.
TEST_F(SetKitTest, RefusalsLeaveTheKitAsItWas) {
  const std::string load = Write("load.txt", Table(101, 3, 1));
  const std::string thru = Write("thru.txt", Table(101, 9, 1));
  ASSERT_EQ(q->SetKit("Old", "male", 1, 1e-15, 0, 0, 0, 1, "True", load, "True", thru), "OK");
  kit().ThruDataPresent = kFalse;  // a later kit file without a through

  const std::string shortLoad = Write("short.txt", Table(100, 3, 2));
  const std::string word = Write("word.txt", Table(60, 3, 2) + "12,abc,3\r\n" + Table(40, 3, 2));
  const std::string shortThru = Write("shortthru.txt", Table(101, 9, 2).substr(0, 2000));
  const std::string newLoad = Write("new.txt", Table(101, 3, 2));
  struct Case {
    const char* what;
    std::string mdata, file, tdata, file2;
    quorlink2::Variant koff;
  } cases[] = {
      {"missing load file", "True", (dir / "none.txt").string(), "False", "", 2},
      {"100 load records", "True", shortLoad, "False", "", 2},
      {"a word among the numbers", "True", word, "False", "", 2},
      {"flag that is no flag", "yes", newLoad, "False", "", 2},
      {"empty flag", "", newLoad, "False", "", 2},
      {"through file cut short", "True", newLoad, "True", shortThru, 2},
      {"through file missing", "False", "", "True", (dir / "none.txt").string(), 2},
      {"offset that is no number", "True", newLoad, "False", "", quorlink2::Variant("ten")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CalKit before = kit();
    EXPECT_EQ(q->SetKit("New", "female", c.koff, 9e-15, 0, 0, 0, 1, c.mdata, c.file, c.tdata, c.file2), "Error");
    const CalKit& k = kit();
    EXPECT_EQ(k.Kit1Name, "Old");
    EXPECT_TRUE(IsSet(k.Kit1Male));
    EXPECT_EQ(k.Kit1Offset, before.Kit1Offset);
    EXPECT_EQ(k.Kit1OpenC0, 1e-15);
    EXPECT_TRUE(IsSet(k.LoadDataPresent1) && IsSet(k.LoadDataRead1));
    EXPECT_FALSE(IsSet(k.ThruDataPresent));
    for (int r = 1; r <= 101; ++r) {
      ASSERT_EQ(k.LoadStdData1(r, 2), before.LoadStdData1(r, 2)) << r;
      ASSERT_EQ(k.ThruStdData(r, 2), before.ThruStdData(r, 2)) << r;
    }
  }
}

}  // namespace
}  // namespace qv::lib::testing
