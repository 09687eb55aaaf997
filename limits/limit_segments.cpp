/*
 * Turns a channel's per-point limit arrays back into segments, writes limit values as text, and
 * converts frequencies into 1-based plan points. Every loop and index is bounded by the clamped
 * point count, so a bad count cannot read outside the arrays.
 */
#include "limits/limit_segments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/legacy_format.h"

namespace qv {

// A negative count gives 0, so loops over 1..n run zero times; a count above the arrays gives
// kMaxPoints.
int PlanPointCount(std::int16_t numPoints) { return std::clamp<int>(numPoints, 0, kMaxPoints); }

std::vector<RebuiltSegment> FindSegments(const TraceArraySingle& upper, const TraceArraySingle& lower,
                                         std::int16_t numPoints) {
  const int n = PlanPointCount(numPoints);
  std::vector<RebuiltSegment> segs;
  for (int i = 1; i <= n && segs.size() < kSegmentsPerChannel; ++i) {
    const float u = upper[i], l = lower[i];
    if (HasNoLimit(u, l)) continue;
    // Only the latest segment is compared: a pair that returns after another
    // one starts a segment of its own, which later overwrites the other.
    if (!segs.empty() && segs.back().Upper == u && segs.back().Lower == l) continue;
    RebuiltSegment s;
    s.FirstPt = static_cast<std::int16_t>(i);
    s.LastPt = static_cast<std::int16_t>(i);
    s.Upper = u;
    s.Lower = l;
    // Scanning down from the plan's end finds the last point with this pair, so one segment spans
    // any gaps between its runs.
    for (int j = n; j > i; --j) {
      if (upper[j] == u && lower[j] == l) {
        s.LastPt = static_cast<std::int16_t>(j);
        break;
      }
    }
    segs.push_back(s);
  }
  return segs;
}

std::string LimitText(float v) {
  char buf[64];
  std::string text;
  // Tries 7, then 8, then 9 significant digits and stops at the first that reads back as the same
  // float; 9 digits are enough for any finite float.
  for (int digits = 7; digits <= 9; ++digits) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    text.assign(buf, r.ptr);
    if (static_cast<float>(Val(text)) == v) break;
  }
  // The exponent as the runtime writes it: "1E+07".
  for (char& c : text)
    if (c == 'e') c = 'E';
  return text;
}

std::int16_t PointAtOrBelow(const Settings& plan, double hz) {
  const int n = std::max(1, PlanPointCount(plan.NumPoints));
  const double x = (hz - plan.StartFreq) / plan.FreqStep;
  // A zero FreqStep gives an infinity or NaN here, and point 1 is returned.
  if (!std::isfinite(x)) return 1;
  // With start 3 MHz and step 3 MHz, 10 MHz gives x = 2.33, floor 2, and so point 3.
  const double p = std::floor(x) + 1;
  return static_cast<std::int16_t>(std::clamp(p, 1.0, static_cast<double>(n)));
}

}  // namespace qv
