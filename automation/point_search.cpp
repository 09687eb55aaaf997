// FndPt: the nearest point of a frequency, the extremes of a trace and the
// width of a peak or a notch, all read through the point query's replies.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "automation/member_support.h"
#include "automation/point_queries.h"
#include "automation/quorlink2.h"

using quorlink2::GeneralText;
using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

namespace qv::lib {

// The plan is 1-based: point p lies at StartFreq + (p - 1) * FreqStep in Hz, and freqOf below uses
// the same rule.
std::string FindPoint(Context& c, float freqMHz, const std::string& para, const std::string& measType,
                      const std::string& func) {
  const Settings& set = c.state->shared.settings;
  if (freqMHz < 3 || freqMHz > 3080) return "Error";
  // In double precision throughout: a far-off frequency on a fine plan must
  // not wrap into a valid point number.
  const double where = std::floor((double(freqMHz) * 1000000 - set.StartFreq) / set.FreqStep + 1.5);
  const int points = std::min<int>(set.NumPoints, kMaxPoints);
  // The +1.5 rounds to the nearest point, halves going up, and makes the result 1-based. With a
  // start of 3 MHz and a step of 1 MHz, 5.5 MHz gives 2.5 + 1.5 = 4.0, which is point 4, and 5.4
  // MHz gives 3.9, which is point 3. The negated test also refuses a NaN quotient.
  if (!(where >= 1 && where <= points)) return "Error";
  const auto pt = static_cast<std::int16_t>(where);
  auto freqOf = [&](int p) { return GeneralText(set.StartFreq + (p - 1) * set.FreqStep); };

  // FormatData's reply goes back unchanged, even when it is its own "Error", with the point
  // appended.
  if (func == "NORMAL") return FormatData(c, para, measType, pt) + "," + std::to_string(pt);

  const bool peak = func == "PK", notch = func == "MIN";
  float offset = 0;
  if (func == "-3DB")
    offset = -3;
  else if (func == "-6DB")
    offset = -6;
  else if (func == "+3DB")
    offset = 3;
  else if (func == "+6DB")
    offset = 6;
  else if (!peak && !notch)
    return "Error";
  // The four width functions measure their offset in dB, so they accept only LOGMAG readings.
  const bool width = !peak && !notch;
  if (width && measType != "LOGMAG") return "Error";

  std::vector<float> v(size_t(points) + 1);
  for (int i = 1; i <= points; ++i) {
    // Each point's reply must hold exactly two fields with the value second; any other reply stops
    // the whole search.
    const std::vector<std::string> fields = SplitCommas(FormatData(c, para, measType, std::int16_t(i)));
    if (fields.size() != 2) return "Error";
    v[size_t(i)] = static_cast<float>(std::atof(fields[1].c_str()));
  }
  // A peak and the -3/-6 dB widths search for the maximum; a notch and the +3/+6 dB widths search
  // for the minimum.
  const bool maximum = peak || offset < 0;
  float e = maximum ? -1e9f : 1e9f;
  int k = pt;
  for (int i = 1; i <= points; ++i)
    if (maximum ? v[size_t(i)] > e : v[size_t(i)] < e) e = v[size_t(i)], k = i;
  if (!width) return freqOf(k) + "," + GeneralTextSingle(e) + "," + std::to_string(k);

  // This is how far point j lies from the level e + offset. Beside a 0 dB peak with a -3 dB
  // offset, a point at -2.5 dB has a distance of 0.5.
  auto distance = [&](int j) { return std::fabs(float(e - v[size_t(j)] + offset)); };
  // Each side takes the point nearest that level over the whole side, and ties keep the point
  // closer to k. A side with no points stays at its plan end.
  int lower = 1, upper = points;
  if (k > 1) {
    float best = 1e9f;
    for (int j = func == "+6DB" ? k : k - 1; j >= 1; --j)
      if (distance(j) < best) best = distance(j), lower = j;
  }
  if (k < points) {
    float best = 1e9f;
    for (int j = k + 1; j <= points; ++j)
      if (distance(j) < best) best = distance(j), upper = j;
  }
  // The width is in Hz. For a 101-point plan rising 1 dB per point to 0 dB at point 101, -3DB
  // finds point 98, so the width is 3 × 1 MHz.
  const double w = (upper - lower) * set.FreqStep;
  return freqOf(k) + "," + GeneralTextSingle(e) + "," + GeneralText(w) + "," + std::to_string(k);
}

}  // namespace qv::lib

Quorlink_02::Text Quorlink_02::FndPt(const Variant& Freq, const Variant& para, const Variant& MeasType,
                                     const Variant& Func) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&] {
    // Upper-casing the text arguments lets "normal" or "logmag" match.
    return FindPoint(c, Freq.ToSingle(), Upper(para.ToText()), Upper(MeasType.ToText()),
                     Upper(Func.ToText()));
  });
}
