// SetEnhance, SetRef and SetSysZo: settings by keyword.

#include "automation/embedding_network.h"
#include "automation/engine.h"
#include "automation/measurement.h"
#include "automation/member_support.h"
#include "automation/trace_maths.h"
#include "automation/quorlink2.h"

using quorlink2::GeneralText;
using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

namespace {

// In metres per second; SetRef divides a length by it to get the delay, so 0.1 m gives about
// 3.34e-10 s.
constexpr double kSpeedOfLight = 299792458;

// Time-domain window: "T1,T2" in nanoseconds.
std::string SetTdTime(Settings& set, const std::string& text) {
  const std::vector<std::string> parts = SplitCommas(text);
  if (parts.size() != 2) return "Error";
  const float t1 = quorlink2::Variant(parts[0]).ToSingle();
  const float t2 = quorlink2::Variant(parts[1]).ToSingle();
  // The window must rise, start at -5 ns or later and span at most 166.667 ns; the negated test
  // also refuses NaN. "-5,161" passes with a span of 166, "0,170" fails.
  if (!(t2 > t1 && t1 >= -5 && static_cast<float>(t2 - t1) <= 166.667f)) return "Error";
  set.TdT1 = t1;
  set.TdT2 = t2;
  // The span is split into 1023 steps: (161 - (-5)) / 1023 = 0.16227 ns.
  set.TdStep = static_cast<float>((t2 - t1) / 1023.0f);
  return "OK";
}

// Time-domain options: mode[,R],window[,order].
std::string SetTdOptions(Settings& set, const std::string& text) {
  const std::vector<std::string> parts = SplitCommas(text);
  if (parts.size() < 3 || parts.size() > 5) return "Error";
  const std::string m = Upper(Trim(parts[0]));
  std::string mode;
  if (m == "AUTO") mode = "Auto";
  else if (m == "SHORT") mode = "Short";
  else if (m == "OPEN") mode = "Open";
  else if (m == "RES") mode = "Res";
  else return "Error";
  float r = 0;
  size_t windowPart = 1;
  // The "Res" mode takes a resistance of zero or more as its second part, which moves the window
  // name to the third part.
  if (mode == "Res") {
    r = quorlink2::Variant(parts[1]).ToSingle();
    if (r < 0) return "Error";
    windowPart = 2;
  }
  // Unlike the mode, the window name is not trimmed, so " RECT" is refused.
  const std::string w = Upper(parts[windowPart]);
  std::string window;
  if (w == "RECT") window = "Rect";
  else if (w == "RAISEDCOS") window = "RaisedCos";
  else if (w == "KAISERB") window = "KaiserB";
  else return "Error";
  float order = 0;
  if (window == "KaiserB") {
    const size_t orderPart = windowPart + 1;
    // When "KaiserB" is the last part, this throws instead of answering "Error".
    if (orderPart >= parts.size()) throw SubscriptError("order part missing");
    order = quorlink2::Variant(parts[orderPart]).ToSingle();
    if (!(order >= 1 && order <= 10)) return "Error";
  }
  // Nothing is stored until every part has passed, so a refusal keeps the earlier options; the
  // resistance and the order fall back to 0 when their part is not used.
  set.TdDcMode = mode;
  set.TdWindow = window;
  set.TdDcResistance = r;
  set.TdKaiserOrder = CInt(order);
  return "OK";
}

}  // namespace

Quorlink_02::Text Quorlink_02::SetEnhance(const Variant& para, const Variant& k) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&]() -> std::string {
    // Every keyword answers "Error" without a connection; the key is upper-cased but not trimmed,
    // so " AVER" matches nothing.
    if (!Connected(c)) return "Error";
    State& s = c.state->shared;
    Settings& set = s.settings;
    const std::string key = Upper(para.ToText());
    if (key == "AVER") {
      const std::int16_t n = k.ToInteger();
      if (n < 1 || n > 254) return "Error";
      set.NumAverages = n;
      SetAverages(c);
      return "OK";
    }
    if (key == "SMOO") {
      const float v = k.ToSingle();
      if (!(v >= 0 && v <= 10)) return "Error";
      // CInt rounds halves to even (2.5 gives 2, 0.5 gives 0), so smoothing goes on only from a
      // rounded value of 1.
      set.SmoothPercent = CInt(v);
      c.state->lib.SmoothingOn = ToFlag(set.SmoothPercent >= 1);
      return "OK";
    }
    if (key == "DWEL") {
      // Only exactly 2.5 turns dwell on; any other value turns it off, and the reply is always
      // "OK".
      set.DwellOn = ToFlag(k.ToSingle() == 2.5f);
      SetDwellTime(c);
      return "OK";
    }
    if (key == "POWR") {
      // A level needs a loaded sweep plan, because SetPort1Level sends a code for each of the
      // plan's points.
      if (!IsSet(s.run.SweepLoaded)) return "Error";
      const std::int16_t p = k.ToInteger();
      if (p < -20 || p > 0) return "Error";
      set.Port1Level = p;
      SetPort1Level(c);
      return "OK";
    }
    if (key == "TDTIME" || key == "TDP") {
      const std::string reply = key == "TDTIME" ? SetTdTime(set, k.ToText()) : SetTdOptions(set, k.ToText());
      // Responses computed with the old window or options are no longer the answer.
      if (reply == "OK") MarkDerivedStale(*c.state);
      return reply;
    }
    if (key == "APPLYDEM") {
      // Any text other than "ON" turns de-embedding off.
      set.DeembedOn = ToFlag(Upper(k.ToText()) == "ON");
      return "OK";
    }
    if (key == "DEM1" || key == "DEM2") {
      const std::int16_t side = key == "DEM1" ? 0 : 1;
      const std::string reply = LoadEmbeddingNetwork(c, side, k.ToText());
      (side == 0 ? set.Fixture1On : set.Fixture2On) = ToFlag(reply == "OK");
      return reply;
    }
    return "Error";
  });
}

Quorlink_02::Text Quorlink_02::SetRef(const Variant& para, const Variant& k) {
  RefuseOtherThreads();
  Settings& set = context_->state->shared.settings;
  return Trapped([&]() -> std::string {
    const std::string p = Upper(para.ToText());
    const bool s11 = p == "S11", s21 = p == "S21", s12 = p == "S12", s22 = p == "S22";
    if (!(s11 || s21 || s12 || s22)) return "Error";
    const std::string text = k.ToText();
    if (text == "?") {
      if (s11) return GeneralText(set.S11RefLength);
      if (s22) return GeneralText(set.S22RefLength);
      // S11 and S22 lengths are read back at double precision, S21 and S12 at single precision.
      return GeneralTextSingle(s21 ? set.S21RefLength : set.S12RefLength);
    }
    if (Upper(text) == "AUTO") return AutoRefPlane(*context_, p);
    const float v = k.ToSingle();
    // The open range -10 < v < 10 refuses ±10 and NaN; a stored length answers "0".
    if (!(v > -10 && v < 10)) return "Error";
    const double delay = v / kSpeedOfLight;
    if (s11) set.S11RefLength = v, set.S11RefDelay = delay;
    if (s22) set.S22RefLength = v, set.S22RefDelay = delay;
    // The S21 and S12 delays are narrowed to single precision.
    if (s21) set.S21RefLength = v, set.S21RefDelay = static_cast<float>(delay);
    if (s12) set.S12RefLength = v, set.S12RefDelay = static_cast<float>(delay);
    return "0";
  });
}

Quorlink_02::Text Quorlink_02::SetSysZo(std::int16_t SysZo, const Variant& ExMatch) {
  RefuseOtherThreads();
  return Trapped([&]() -> std::string {
    const bool exMatch = ExMatch.ToBool();
    // The impedance must lie between 11 and 199 inclusive before SetSystemZ0 is reached.
    if (SysZo < 11 || SysZo > 199) return "Error";
    return SetSystemZ0(*context_, SysZo, exMatch);
  });
}
