// GetInfo: every keyword, from the defaults after FND and from set state;
// DCOFF, MODEL, SN, TEMP and STAT talk to the emulator.

#include <cmath>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

// Gives n copies of ",0", the text of an all-zero table after its "101" count.
std::string Zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += ",0";
  return s;
}

// The offsets are set well under the 0.05 DCOFF limit and the temperature to 25 before connecting,
// so the instrument keywords have known answers.
class GetInfoTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    emu.setReceiverOffsets(0.002, -0.003);
    emu.setTemperature(25.0);
    Connect();
  }
};

// KITD1 expects 303 zeros, which is 101 rows of 3 columns, and KIT1TD expects 909, which is 101
// rows of 9. The last rows check that keywords are case-insensitive but not trimmed.
TEST_F(GetInfoTest, EveryKeywordAfterFnd) {
  const std::pair<const char*, std::string> rows[] = {
      {"AVERSET", "1"},
      {"SMOOSET", "3"},
      {"DWELSET", "0.5"},
      {"CALTYPE", "UnCal"},
      {"CALPOWER", "0"},
      {"CALAVER", "1"},
      {"CALKIT1", "Default"},
      {"CALKIT2", "Default"},
      {"KITSEX1", "Male"},
      {"KITSEX2", "Female"},
      {"KITC1", "2.5E-15,2.9E-25,-1E-35,2.4E-46"},
      {"KITC2", "2.5E-15,2.9E-25,-1E-35,2.4E-46"},
      {"KITR1", "0,0"},
      {"KITR2", "0,0"},
      {"KITL1", "0"},
      {"KITL2", "0"},
      {"KITD1", "101" + Zeros(303)},
      {"KITD2", "101" + Zeros(303)},
      {"KIT1T", "0"},
      {"KIT1TD", "101" + Zeros(909)},
      {"SYSZO", "50"},
      {"EXMATCH", "0"},
      {"DEM1", "Not loaded"},
      {"DEM2", "Not loaded"},
      {"APPLYDEM", "Off"},
      {"DCOFF", "OK"},
      {"FREQPLAN", "3000000,3000000000,29970000,101,0"},
      {"CFREQPLAN", "3000000,3000000000,29970000,0,0"},
      {"INTERPOL", "No"},
      {"MODEL", "ZT40-22-07"},
      {"SN", "417"},
      {"STAT", "R"},
      {"ERRFLAG", "OK"},
      {"TDP", "-5,161.667,0.162919843597263,Auto,KaiserB,5"},
      {"averset", "1"},
      {" AVERSET", "Error"},
      {"NOSUCH", "Error"},
      {"", "Error"},
  };
  // The key is streamed into each failure so a failing row names its keyword.
  for (const auto& [key, want] : rows) EXPECT_EQ(q->GetInfo(key), want) << key;
  const std::string t = q->GetInfo("TEMP");
  // TEMP comes from an emulated reading rounded to one decimal, so it is compared within 0.15
  // rather than as text.
  EXPECT_NEAR(std::stod(t), 25.0, 0.15) << t;
  // No keyword may raise a message box when the instrument answers.
  EXPECT_TRUE(Messages().empty());
}

TEST_F(GetInfoTest, KeywordsReadTheStateTheMembersSet) {
  State& s = st().shared;
  s.settings.DwellOn = kTrue;
  s.settings.CalPortLevel = -7;
  s.settings.CalAverages = 16;
  s.kit.Kit1Name = "N50 male";
  s.kit.Kit2Male = kTrue;
  s.kit.Kit1Offset = 0.01f;
  // A 0.01 offset over the speed of light gives about 3.335641E-11, the second KITR1 field below.
  s.kit.Kit1OffsetDelay = 0.01f / 299792458.0f;
  s.kit.LoadDataRead2 = kTrue;
  s.kit.ThruDataPresent = kTrue;
  // Row 1 becomes "3,0.5,-0.25" once its first column of 3e6 is divided by 1e6.
  s.kit.LoadStdData1(1, 1) = 3e6f;
  s.kit.LoadStdData1(1, 2) = 0.5f;
  s.kit.LoadStdData1(1, 3) = -0.25f;
  // In the last thru row, 3.08e9 is written as "3080" and the ninth column as "1.5E-05".
  s.kit.ThruStdData(101, 1) = 3.08e9f;
  s.kit.ThruStdData(101, 9) = 1.5e-5f;
  s.settings.SystemZ0 = 75;
  s.settings.RenormInhibit = kTrue;
  s.settings.Fixture2On = kTrue;
  s.settings.DeembedOn = kTrue;
  s.cal.CalNumPoints = 201;
  s.cal.CalSweepChanged = kTrue;
  // Setting the error flag directly is enough for ERRFLAG to report "Error".
  st().lib.CommError = kTrue;
  // The upper-case arguments come back as "Res" and "KaiserB", so TDP gains the resistance field
  // and shows order 6.
  ASSERT_EQ(q->SetEnhance("TDP", "RES,50,KAISERB,6"), "OK");

  const std::pair<const char*, std::string> rows[] = {
      {"DWELSET", "2.5"},
      {"CALPOWER", "-7"},
      {"CALAVER", "16"},
      {"CALKIT1", "N50 male"},
      {"KITSEX2", "Male"},
      {"KITR1", "0.01,3.335641E-11"},
      {"KITL2", "1"},
      {"KIT1T", "1"},
      {"SYSZO", "75"},
      {"EXMATCH", "1"},
      {"DEM2", "Loaded"},
      {"APPLYDEM", "On"},
      {"CFREQPLAN", "3000000,3000000000,29970000,201,-7"},
      {"INTERPOL", "Yes"},
      {"ERRFLAG", "Error"},
      {"TDP", "-5,161.667,0.162919843597263,Res,50,KaiserB,6"},
  };
  for (const auto& [key, want] : rows) EXPECT_EQ(q->GetInfo(key), want) << key;
  // The first 24 characters are the count, row 1's three values and the start of row 2, which is
  // still zero.
  EXPECT_EQ(q->GetInfo("KITD1").substr(0, 24), "101,3,0.5,-0.25,0,0,0,0,");
  const std::string thru = q->GetInfo("KIT1TD");
  const std::string lastRow = ",3080,0,0,0,0,0,0,0,1.5E-05";
  EXPECT_EQ(thru.substr(thru.size() - lastRow.size()), lastRow);
}

// The fifth row shows S11 beating an earlier 12-term flag, and the all-set row gives the last flag
// checked, S21.
TEST_F(GetInfoTest, CalibrationTypeTakesTheLastSetFlagInItsOrder) {
  CalData& cal = st().shared.cal;
  const struct {
    Flag all, both, s11, s21;
    const char* want;
  } rows[] = {{kTrue, 0, 0, 0, "12 Term"},      {0, kTrue, 0, 0, "S11+S21"}, {0, 0, kTrue, 0, "S11"},
              {0, 0, 0, kTrue, "S21"},          {kTrue, 0, kTrue, 0, "S11"}, {kTrue, kTrue, kTrue, kTrue, "S21"},
              {0, 0, 0, 0, "UnCal"}};
  for (const auto& r : rows) {
    cal.Cal12TermOn = r.all, cal.CalS11S21On = r.both, cal.CalS11On = r.s11, cal.CalS21On = r.s21;
    EXPECT_EQ(q->GetInfo("CALTYPE"), r.want);
  }
}

// With no reply, STAT gives "E", MODEL gives an empty string, and SN and TEMP give 0. The failed
// reads set the error flag.
TEST_F(GetInfoTest, InstrumentKeywordsOfASilentInstrument) {
  emu.addFault(emu::Fault::noReply(""));
  EXPECT_EQ(q->GetInfo("STAT"), "E");
  EXPECT_EQ(q->GetInfo("MODEL"), "");
  EXPECT_EQ(q->GetInfo("SN"), "0");
  EXPECT_EQ(q->GetInfo("TEMP"), "0");
  // DCOFF judges the offsets the last good measurement left.
  EXPECT_EQ(q->GetInfo("DCOFF"), "OK");
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  // Only the temperature and offset reads raise boxes, in call order, each as style|title|text.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"critical|VNA Temp Check|No Response",
                                                  "critical|RX Offset|No Response"}));
}

}  // namespace
}  // namespace qv::lib::testing
