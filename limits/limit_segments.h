#pragma once
// Limit segments as the limit-line window shows them, and the per-point limit
// arrays they are written into. The arrays are the state; segments are only
// a way of entering them, so they are rebuilt from the arrays after a load.

#include <cstdint>
#include <string>
#include <vector>

#include "link/state.h"

namespace qv {

// The pair a reset writes: no limit at that point.
constexpr float kNoUpperLimit = 1000.0f;
constexpr float kNoLowerLimit = -1000.0f;
// Segments per channel in the limit-line window.
constexpr int kSegmentsPerChannel = 6;

struct RebuiltSegment {
  std::int16_t FirstPt = 0;
  std::int16_t LastPt = 0;
  float Upper = 0;
  float Lower = 0;
  bool operator==(const RebuiltSegment&) const = default;
};

// A point is free of limits only when both sides lie at or beyond the reset
// pair; one side alone still limits it.
inline bool HasNoLimit(float upper, float lower) {
  return upper >= kNoUpperLimit && lower <= kNoLowerLimit;
}

// Points 1..numPoints, numPoints clamped to the arrays' bounds.
int PlanPointCount(std::int16_t numPoints);

// Derives at most six segments from a channel's arrays over points
// 1..numPoints. A segment begins at each point whose pair differs from the
// latest segment's and reaches to the last point of the plan with the same
// pair, so writing the segments in order reproduces the arrays (gaps without
// limits inside a segment excepted).
std::vector<RebuiltSegment> FindSegments(const TraceArraySingle& upper, const TraceArraySingle& lower,
                                         std::int16_t numPoints);

// The text of a limit in a segment box: the general form with at most seven
// significant digits ("5", "-2.5", "0.25", "1000"); more digits only where
// seven would not read back as the same Single.
std::string LimitText(float v);

// The 1-based plan point at or below a frequency (Hz), kept inside the plan
// so that no rounding of the entered frequency can address a point outside
// the arrays.
std::int16_t PointAtOrBelow(const Settings& plan, double hz);

}  // namespace qv
