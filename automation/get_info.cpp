// GetInfo: one setting or instrument property by keyword, as text.

#include <cmath>
#include <functional>
#include <map>

#include "automation/engine.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"

using quorlink2::GeneralText;
using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

namespace {

// Text of a whole number in base ten with no padding, such as 16 as "16" or -7 as "-7".
std::string Int(long v) { return std::to_string(v); }
// Picks the first text when IsSet reports the flag set and the second otherwise, so each yes/no
// keyword answers with its own pair of words.
std::string YesNo(Flag f, const char* yes, const char* no) { return IsSet(f) ? yes : no; }

// Writes the row count "101" and then every cell of the 101 rows, separated by commas. The first
// column of each row is divided by 1e6; the other columns are written at single precision. For
// example, a first row of 3e6, 0.5 and -0.25 gives ",3,0.5,-0.25", so a 3-column table gives 303
// values after the count.
template <int Cols>
std::string KitTable(const CheckedArray2<float, 1, 101, 1, Cols>& t) {
  std::string r = "101";
  for (int row = 1; row <= 101; ++row) {
    // The first column is widened to double before the division, so 3.08e9 comes out as "3080".
    r += "," + GeneralText(static_cast<double>(t(row, 1)) / 1e6);
    for (int col = 2; col <= Cols; ++col) r += "," + GeneralTextSingle(t(row, col));
  }
  return r;
}

// Puts a comma between fields but none before the first, so {"a","b"} gives "a,b" and an empty
// list gives "".
std::string Join(std::initializer_list<std::string> fields) {
  std::string r;
  for (const std::string& f : fields) r += (r.empty() ? "" : ",") + f;
  return r;
}

// Tests the flags in a fixed order, and each set flag overwrites the text before it, so the last
// set flag wins. With 12-term and S11 both set the answer is "S11"; with none set it is "UnCal".
std::string CalType(const CalData& cal) {
  std::string t = "UnCal";
  if (IsSet(cal.Cal12TermOn)) t = "12 Term";
  if (IsSet(cal.CalS11S21On)) t = "S11+S21";
  if (IsSet(cal.CalS11On)) t = "S11";
  if (IsSet(cal.CalS21On)) t = "S21";
  return t;
}

// Gives start, stop, step and DC mode. The resistance is added only for the exact mode "Res" and
// the Kaiser order only for the exact window "KaiserB", so the field count varies from 5 to 7.
std::string TimeDomain(const Settings& set) {
  std::string r = Join({GeneralText(set.TdT1), GeneralText(set.TdT2), GeneralText(set.TdStep), set.TdDcMode});
  if (set.TdDcMode == "Res") r += "," + GeneralTextSingle(set.TdDcResistance);
  r += "," + set.TdWindow;
  if (set.TdWindow == "KaiserB") r += "," + Int(set.TdKaiserOrder);
  return r;
}

using Query = std::function<std::string(Context&)>;

// Built once, on first use, as a function-local static. The keys are upper case and each query
// reads the context's state at call time. DCOFF, MODEL, SN, TEMP and STAT also exchange with the
// instrument.
const std::map<std::string, Query>& Keywords() {
  static const std::map<std::string, Query> table = {
      {"AVERSET", [](Context& c) { return Int(c.state->shared.settings.NumAverages); }},
      {"SMOOSET", [](Context& c) { return Int(c.state->shared.settings.SmoothPercent); }},
      {"DWELSET", [](Context& c) { return YesNo(c.state->shared.settings.DwellOn, "2.5", "0.5"); }},
      {"CALTYPE", [](Context& c) { return CalType(c.state->shared.cal); }},
      {"CALPOWER", [](Context& c) { return Int(c.state->shared.settings.CalPortLevel); }},
      {"CALAVER", [](Context& c) { return Int(c.state->shared.settings.CalAverages); }},
      {"CALKIT1", [](Context& c) { return c.state->shared.kit.Kit1Name; }},
      {"CALKIT2", [](Context& c) { return c.state->shared.kit.Kit2Name; }},
      {"KITSEX1", [](Context& c) { return YesNo(c.state->shared.kit.Kit1Male, "Male", "Female"); }},
      {"KITSEX2", [](Context& c) { return YesNo(c.state->shared.kit.Kit2Male, "Male", "Female"); }},
      {"KITC1",
       [](Context& c) {
         const CalKit& k = c.state->shared.kit;
         return Join({GeneralText(k.Kit1OpenC0), GeneralText(k.Kit1OpenC1), GeneralText(k.Kit1OpenC2),
                      GeneralText(k.Kit1OpenC3)});
       }},
      {"KITC2",
       [](Context& c) {
         const CalKit& k = c.state->shared.kit;
         return Join({GeneralText(k.Kit2OpenC0), GeneralText(k.Kit2OpenC1), GeneralText(k.Kit2OpenC2),
                      GeneralText(k.Kit2OpenC3)});
       }},
      {"KITR1",
       [](Context& c) {
         const CalKit& k = c.state->shared.kit;
         return Join({GeneralTextSingle(k.Kit1Offset), GeneralTextSingle(k.Kit1OffsetDelay)});
       }},
      {"KITR2",
       [](Context& c) {
         const CalKit& k = c.state->shared.kit;
         return Join({GeneralTextSingle(k.Kit2Offset), GeneralTextSingle(k.Kit2OffsetDelay)});
       }},
      {"KITL1", [](Context& c) { return YesNo(c.state->shared.kit.LoadDataRead1, "1", "0"); }},
      {"KITL2", [](Context& c) { return YesNo(c.state->shared.kit.LoadDataRead2, "1", "0"); }},
      {"KITD1", [](Context& c) { return KitTable(c.state->shared.kit.LoadStdData1); }},
      {"KITD2", [](Context& c) { return KitTable(c.state->shared.kit.LoadStdData2); }},
      {"KIT1T", [](Context& c) { return YesNo(c.state->shared.kit.ThruDataPresent, "1", "0"); }},
      {"KIT1TD", [](Context& c) { return KitTable(c.state->shared.kit.ThruStdData); }},
      {"SYSZO", [](Context& c) { return GeneralTextSingle(c.state->shared.settings.SystemZ0); }},
      {"EXMATCH", [](Context& c) { return YesNo(c.state->shared.settings.RenormInhibit, "1", "0"); }},
      {"DEM1", [](Context& c) { return YesNo(c.state->shared.settings.Fixture1On, "Loaded", "Not loaded"); }},
      {"DEM2", [](Context& c) { return YesNo(c.state->shared.settings.Fixture2On, "Loaded", "Not loaded"); }},
      {"APPLYDEM", [](Context& c) { return YesNo(c.state->shared.settings.DeembedOn, "On", "Off"); }},
      {"DCOFF",
       [](Context& c) -> std::string {
         // Reads the offsets fresh before judging them; if that read fails, the offsets from the
         // last good read are judged. Either magnitude of 0.05 or more gives "Error", while 0.002
         // and -0.003 give "OK".
         MeasureRxOffset(c);
         const Instrument& ins = c.state->shared.instrument;
         return std::fabs(ins.RxOffsetA) >= 0.05 || std::fabs(ins.RxOffsetB) >= 0.05 ? "Error" : "OK";
       }},
      {"FREQPLAN",
       [](Context& c) {
         const Settings& s = c.state->shared.settings;
         return Join({GeneralText(s.StartFreq), GeneralText(s.StopFreq), GeneralText(s.FreqStep), Int(s.NumPoints),
                      Int(static_cast<long>(s.Port1Level))});
       }},
      {"CFREQPLAN",
       [](Context& c) {
         const State& s = c.state->shared;
         return Join({GeneralText(s.cal.CalStartFreq), GeneralText(s.cal.CalStopFreq), GeneralText(s.cal.CalFreqStep),
                      Int(s.cal.CalNumPoints), Int(s.settings.CalPortLevel)});
       }},
      {"INTERPOL", [](Context& c) { return YesNo(c.state->shared.cal.CalSweepChanged, "Yes", "No"); }},
      {"MODEL", [](Context& c) { return GetModelID(c).substr(0, 10); }},
      {"SN", [](Context& c) { return Int(ReadSerialNumber(c)); }},
      {"TEMP", [](Context& c) { return GeneralTextSingle(CheckRxTemperature(c)); }},
      {"STAT", [](Context& c) { return CheckReady(c); }},
      {"ERRFLAG", [](Context& c) { return YesNo(c.state->lib.CommError, "Error", "OK"); }},
      {"TDP", [](Context& c) { return TimeDomain(c.state->shared.settings); }},
  };
  return table;
}

}  // namespace

// Upper-cases the keyword but does not trim it, so "averset" matches while " AVERSET", an empty
// keyword or an unknown one answer "Error".
Quorlink_02::Text Quorlink_02::GetInfo(const Text& para) {
  RefuseOtherThreads();
  return Member([&]() -> std::string {
    const auto& table = Keywords();
    const auto it = table.find(Upper(para));
    return it == table.end() ? "Error" : it->second(*context_);
  });
}
