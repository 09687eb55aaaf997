// SetLimits and TestLimits: the library's own limit segments.

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "automation/member_support.h"
#include "automation/point_queries.h"
#include "automation/quorlink2.h"

using quorlink2::GeneralText;
using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

namespace {

// Maps an upper-cased parameter name to its segment set; any other name gives nullptr, which both
// callers turn into "Error".
LimitSegments* SegmentsOf(LibraryState& st, const std::string& para) {
  if (para == "S11") return &st.lib.LimitSegS11;
  if (para == "S21") return &st.lib.LimitSegS21;
  if (para == "S12") return &st.lib.LimitSegS12;
  if (para == "S22") return &st.lib.LimitSegS22;
  return nullptr;
}

}  // namespace

Quorlink_02::Text Quorlink_02::SetLimits(std::int16_t Segment, const Text& para, const Variant& FreqLow,
                                         const Variant& FreqHigh, const Variant& min, const Variant& max) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Trapped([&]() -> std::string {
    // Segment numbers run 1 to 8, the bounds of LimitSegments, and are checked before indexing.
    if (Segment < 1 || Segment > 8) return "Error";
    LimitSegments* segs = SegmentsOf(*c.state, Upper(para));
    if (!segs) return "Error";
    LimitSegment& s = (*segs)[Segment];
    const std::string low = FreqLow.ToText();
    // The query replies in Hz, with the minimum before the maximum, although the struct stores
    // MaxLimit first.
    if (low == "?")
      return GeneralText(s.FreqLow) + "," + GeneralText(s.FreqHigh) + "," + GeneralTextSingle(s.MinLimit) +
             "," + GeneralTextSingle(s.MaxLimit);
    if (Upper(low) == "RESET") {
      // The braces follow the field order, so MaxLimit is 400 and MinLimit is -400; a query then
      // gives "0,0,-400,400".
      s = LimitSegment{0, 0, 400, -400};
      return "OK";
    }
    // Every value is converted before anything is stored.
    const LimitSegment next{WithinSingle(FreqLow.ToDouble()) * 1e6, WithinSingle(FreqHigh.ToDouble()) * 1e6,
                            static_cast<float>(Finite(max.ToSingle())), static_cast<float>(Finite(min.ToSingle()))};
    // The segment is replaced only after every conversion succeeded, so a refused call leaves it
    // unchanged.
    s = next;
    return "OK";
  });
}

Quorlink_02::Text Quorlink_02::TestLimits(const Text& para, const Variant& FreqLow, const Variant& FreqHigh,
                                          const Variant& MeasType) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Trapped([&]() -> std::string {
    const double low = FreqLow.ToDouble() * 1e6, high = FreqHigh.ToDouble() * 1e6;
    // A low of 0 selects every point of the plan; otherwise low must lie below high.
    if (!(low < high || low == 0)) return "Error";
    const Settings& set = c.state->shared.settings;
    double first = 1, last = set.NumPoints;
    if (low != 0) {
      // Rounds to the nearest point number. With a start of 100 MHz and a step of 1 MHz, 99.4 MHz
      // gives floor(-0.6 + 1.5) = 0, which is refused, while 99.6 MHz gives 1.
      first = std::floor((low - set.StartFreq) / set.FreqStep + 1.5);
      last = std::floor((high - set.StartFreq) / set.FreqStep + 1.5);
    }
    const std::string p = Upper(para);
    LimitSegments* segs = SegmentsOf(*c.state, p);
    if (!segs) return "Error";
    // Point numbers are bounded here, before they become 16-bit indices.
    const int points = std::min<int>(set.NumPoints, kMaxPoints);
    if (!(first >= 1 && last <= points)) return "Error";
    // The other ends are open: a plan stepping down or a tiny step puts them
    // anywhere, and only an empty range lies beyond the plan's points.
    const int from = static_cast<int>(std::min<double>(first, points + 1));
    const int to = static_cast<int>(std::max<double>(last, 0));
    const std::string type = Upper(MeasType.ToText());
    std::string report;
    // When from exceeds to, nothing is tested and the result is "Pass".
    for (int i = from; i <= to; ++i) {
      const double f = (i - 1) * set.FreqStep + set.StartFreq;
      const std::string text = FormatData(c, p, type, std::int16_t(i));
      if (text == "Error") return "Error";
      const std::vector<std::string> fields = SplitCommas(text);
      // The value is the second comma field; a reply without one reads as 0.
      const std::string valueText = fields.size() > 1 ? fields[1] : std::string();
      const float v = static_cast<float>(std::atof(valueText.c_str()));
      for (int k = 1; k <= 8; ++k) {
        const LimitSegment& s = (*segs)[k];
        // Both segment edges are inclusive, and every matching segment is checked in order 1 to 8,
        // so one point may be reported several times.
        if (!(s.FreqLow <= f && f <= s.FreqHigh)) continue;
        // A value equal to a limit passes.
        if (v > s.MaxLimit)
          report +=
              GeneralText(f) + " MaxLimit =" + GeneralTextSingle(s.MaxLimit) + " Actual =" + valueText + " ";
        if (v < s.MinLimit)
          report +=
              GeneralText(f) + " MinLimit =" + GeneralTextSingle(s.MinLimit) + " Actual =" + valueText + " ";
      }
    }
    // A non-empty report ends with a space.
    return report.empty() ? "Pass" : report;
  });
}
