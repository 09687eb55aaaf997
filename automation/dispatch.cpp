/*
 * Holds the member table and the switch that calls the members. The table row and the switch case
 * for a slot must agree: the row gives the argument count that Invoke checks and the result kind,
 * and the case does the conversion and the call. Lookup by name or by dispatch number scans the
 * table from the start each time.
 */
#include "automation/dispatch.h"

#include "platform/ascii_text.h"

namespace quorlink2 {

namespace {

// One-letter aliases keep each table row on one line; only T, I, V, R and D are used in the rows.
constexpr Param T = Param::Text, I = Param::Integer, V = Param::Var, R = Param::VarByRef, D = Param::DoubleByRef;

}  // namespace

const std::vector<MemberInfo>& Members() {
  // The table is built once, on the first call, as a function-local static. Rows run in slot order
  // from 7 to 44, and the dispatch number comes from the slot: slot 12, SelectKit, gives
  // kFirstDispatchId + 5.
  static const std::vector<MemberInfo> table = {
      {7, "DLLVer", {}, Result::Text},
      {8, "FND", {}, Result::Integer},
      {9, "InsDiag", {}, Result::Text},
      {10, "ResetErr", {}, Result::Text},
      {11, "InitVar", {}, Result::Text},
      {12, "SelectKit", {T, I}, Result::Text},
      {13, "SelectSigGen", {}, Result::None},
      {14, "SetSigGen", {V, V}, Result::Text},
      {15, "SetKit", {T, T, V, V, V, V, V, I, T, T, T, T}, Result::Text},
      {16, "SelectCal", {T}, Result::Text},
      {17, "SetFreqPlan", {V, V, V, V}, Result::Text},
      {18, "GetInfo", {T}, Result::Text},
      {19, "SetEnhance", {V, V}, Result::Text},
      {20, "GetData", {V, V, V}, Result::Text},
      {21, "GetMem", {V, V, V}, Result::Text},
      {22, "FndPt", {V, V, V, V}, Result::Text},
      {23, "AppMemMath", {V, V}, Result::Text},
      {24, "SaveToMem", {V}, Result::Text},
      {25, "Measure", {V}, Result::Text},
      {26, "SaveCal", {V}, Result::Text},
      {27, "LoadCal", {V}, Result::Text},
      {28, "MeasCal", {T, T}, Result::Text},
      {29, "AppCal", {T}, Result::Text},
      {30, "SelectP1dB", {}, Result::None},
      {31, "SelectAMPM", {}, Result::None},
      {32, "SelectSaveMeas", {}, Result::None},
      {33, "SaveKit", {V, I}, Result::Text},
      {34, "SetRef", {V, V}, Result::Text},
      {35, "DoP1dBCal", {V, V, V}, Result::Text},
      {36, "DoP1dBMeas", {}, Result::Text},
      {37, "DoAMPMCal", {V, V, V}, Result::Text},
      {38, "DoAMPMMeas", {V}, Result::Text},
      {39, "SetRXQ", {}, Result::Text},
      {40, "QueryRXCal", {I}, Result::Text},
      {41, "SetLimits", {I, T, V, V, V, V}, Result::Text},
      {42, "ZConversion", {V, V, V, R, R, R, R, D, D, D}, Result::Text},
      {43, "TestLimits", {T, V, V, V}, Result::Text},
      {44, "SetSysZo", {I, V}, Result::Text},
  };
  return table;
}

// Letter case is ignored, so "dllver" finds DLLVer; the first matching row wins.
const MemberInfo* FindMember(std::string_view name) {
  for (const MemberInfo& m : Members())
    if (qv::SameIgnoringCase(m.name, name)) return &m;
  return nullptr;
}

// The dispatch number of each row is computed and compared in turn; a number outside the 38 gives
// nullptr.
const MemberInfo* FindMember(long dispatchId) {
  for (const MemberInfo& m : Members())
    if (DispatchId(m.slot) == dispatchId) return &m;
  return nullptr;
}

std::string Invoke(Quorlink_02& o, const MemberInfo& m, std::vector<Variant>& a) {
  // The count is checked before any argument is read, so the indexing below stays within the
  // vector.
  if (a.size() != m.params.size()) throw AutomationError(kWrongArgumentCount, ErrorText(kWrongArgumentCount));
  // Typed parameters are converted before the member runs, as a late-bound
  // call converts them.
  auto t = [&](size_t k) { return a[k].ToText(); };
  auto i = [&](size_t k) { return a[k].ToInteger(); };
  // Wraps the members with Result::None so that the switch can return the empty text the header
  // promises.
  auto none = [](auto&& f) {
    f();
    return std::string();
  };
  // The switch is keyed on the slot, not on the row's parameter list, so a row changed without its
  // case would convert the wrong arguments.
  switch (m.slot) {
    case 7: return o.DLLVer();
    // FND's integer result is returned as decimal digits.
    case 8: return std::to_string(o.FND());
    case 9: return o.InsDiag();
    case 10: return o.ResetErr();
    case 11: return o.InitVar();
    case 12: return o.SelectKit(t(0), i(1));
    case 13: return none([&] { o.SelectSigGen(); });
    // Arguments of kind V are passed on unconverted, and the member reads the Variant itself.
    case 14: return o.SetSigGen(a[0], a[1]);
    case 15: return o.SetKit(t(0), t(1), a[2], a[3], a[4], a[5], a[6], i(7), t(8), t(9), t(10), t(11));
    case 16: return o.SelectCal(t(0));
    case 17: return o.SetFreqPlan(a[0], a[1], a[2], a[3]);
    case 18: return o.GetInfo(t(0));
    case 19: return o.SetEnhance(a[0], a[1]);
    case 20: return o.GetData(a[0], a[1], a[2]);
    case 21: return o.GetMem(a[0], a[1], a[2]);
    case 22: return o.FndPt(a[0], a[1], a[2], a[3]);
    case 23: return o.AppMemMath(a[0], a[1]);
    case 24: return o.SaveToMem(a[0]);
    case 25: return o.Measure(a[0]);
    case 26: return o.SaveCal(a[0]);
    case 27: return o.LoadCal(a[0]);
    case 28: return o.MeasCal(t(0), t(1));
    case 29: return o.AppCal(t(0));
    case 30: return none([&] { o.SelectP1dB(); });
    case 31: return none([&] { o.SelectAMPM(); });
    case 32: return none([&] { o.SelectSaveMeas(); });
    case 33: return o.SaveKit(a[0], i(1));
    case 34: return o.SetRef(a[0], a[1]);
    case 35: return o.DoP1dBCal(a[0], a[1], a[2]);
    case 36: return o.DoP1dBMeas();
    case 37: return o.DoAMPMCal(a[0], a[1], a[2]);
    case 38: return o.DoAMPMMeas(a[0]);
    case 39: return o.SetRXQ();
    case 40: return o.QueryRXCal(i(0));
    case 41: return o.SetLimits(i(0), t(1), a[2], a[3], a[4], a[5]);
    case 42: {
      // The three by-reference doubles are converted into locals, the member may change them, and
      // they are stored back into the caller's vector as new Variants.
      double d7 = a[7].ToDouble(), d8 = a[8].ToDouble(), d9 = a[9].ToDouble();
      std::string r = o.ZConversion(a[0], a[1], a[2], a[3], a[4], a[5], a[6], d7, d8, d9);
      a[7] = Variant(d7), a[8] = Variant(d8), a[9] = Variant(d9);
      return r;
    }
    case 43: return o.TestLimits(t(0), a[1], a[2], a[3]);
    case 44: return o.SetSysZo(i(0), a[1]);
    default: break;
  }
  // This is reached only for a MemberInfo whose slot has no case, for example one the caller built
  // outside the table.
  throw AutomationError(kNoSuchMember, ErrorText(kNoSuchMember));
}

}  // namespace quorlink2
