/*
 * Tests the segment rebuild against arrays written from known runs, its reading of only the plan's
 * points, the round trip of limit texts, and the snapping of frequencies to plan points.
 */
#include "limits/limit_segments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/legacy_format.h"

namespace qv {
namespace {

// An inclusive run of points that all carry one upper and lower pair, as an applied segment writes
// it.
struct PointRun {
  int first, last;
  float upper, lower;
};

// Arrays of a 1024-point plan: no limit everywhere except the given runs.
struct Arrays {
  TraceArraySingle upper, lower;
  // Every element gets the reset pair and then the runs are written in order, so a later run
  // overwrites an earlier one where they overlap.
  explicit Arrays(const std::vector<PointRun>& runs) {
    upper.Fill(kNoUpperLimit);
    lower.Fill(kNoLowerLimit);
    for (const PointRun& r : runs)
      for (int i = r.first; i <= r.last; ++i) upper[i] = r.upper, lower[i] = r.lower;
  }
};

// In "A, B, A" the first A segment reaches point 12, its last point. B then starts a segment at 7,
// and the A at 10 starts a third one because only the latest segment is compared. Once six
// segments exist, the loop stops taking new pairs, but the sixth still looks ahead for its last
// point.
TEST(FindSegments, RebuildsTheSegmentsThatWroteTheArrays) {
  struct Case {
    const char* what;
    std::vector<PointRun> runs;
    std::vector<RebuiltSegment> expected;
  } cases[] = {
      {"no limits anywhere", {}, {}},
      {"one run", {{3, 6, 5, -5}}, {{3, 6, 5, -5}}},
      {"one pair over a gap", {{3, 6, 5, -5}, {10, 12, 5, -5}}, {{3, 12, 5, -5}}},
      {"A, B, A",
       {{3, 6, 5, -5}, {7, 9, 3, -3}, {10, 12, 5, -5}},
       {{3, 12, 5, -5}, {7, 9, 3, -3}, {10, 12, 5, -5}}},
      {"upper side beyond the threshold still limits", {{20, 30, 1000, -5}}, {{20, 30, 1000, -5}}},
      {"lower side beyond the threshold still limits", {{20, 30, 7, -2000}}, {{20, 30, 7, -2000}}},
      {"a larger no-limit pair", {{1, 1024, 100000, -100000}}, {}},
      {"last point of the plan", {{1024, 1024, 1, 0}}, {{1024, 1024, 1, 0}}},
      {"seven pairs: the seventh is in no segment",
       {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}, {6, 6, 6, 0}, {7, 7, 7, 0}},
       {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}, {6, 6, 6, 0}}},
      {"the sixth segment still reaches its last point",
       {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}, {6, 6, 6, 0}, {7, 7, 7, 0},
        {8, 9, 6, 0}},
       {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}, {6, 9, 6, 0}}},
  };
  // Every case reads a 1024-point plan.
  for (const Case& c : cases) {
    const Arrays a(c.runs);
    EXPECT_EQ(FindSegments(a.upper, a.lower, 1024), c.expected) << c.what;
  }
}

TEST(FindSegments, LooksOnlyAtThePointsOfThePlan) {
  const Arrays a({{3, 6, 5, -5}, {60, 70, 2, 1}});
  // With 51 points the run at 60..70 lies outside the plan, so only the 3..6 segment is found.
  EXPECT_EQ(FindSegments(a.upper, a.lower, 51), (std::vector<RebuiltSegment>{{3, 6, 5, -5}}));
  // A corrupt count never reads outside the arrays.
  EXPECT_EQ(FindSegments(a.upper, a.lower, 0), std::vector<RebuiltSegment>{});
  // 32767 is clamped to the arrays' bound, which still covers points 60..70, so both runs are
  // found.
  EXPECT_EQ(FindSegments(a.upper, a.lower, 32767).size(), 2u);
}

TEST(LimitText, GeneralFormThatReadsBackAsTheSameSingle) {
  const struct {
    float v;
    const char* text;
  } cases[] = {{5, "5"},       {-2.5f, "-2.5"},   {1000, "1000"},      {-1000, "-1000"}, {0.25f, "0.25"},
               {-0.5f, "-0.5"}, {0, "0"},          {123.456f, "123.456"}, {1234567, "1234567"},
               {1e7f, "1E+07"}, {1.5e-5f, "1.5E-05"}};
  for (const auto& c : cases) EXPECT_EQ(LimitText(c.v), c.text) << c.v;
  // These values need more than seven digits, or sit at the ends of the float range, and must
  // still read back exactly.
  for (float v : {1.0000001f, 16777215.0f, 3.4e38f, 1.17549435e-38f, -0.1f, 12345678.0f})
    EXPECT_EQ(static_cast<float>(Val(LimitText(v))), v) << LimitText(v);
}

TEST(PointAtOrBelow, SnapsDownAndStaysInsideThePlan) {
  Settings plan;
  plan.StartFreq = 3e6;
  plan.FreqStep = 3e6;
  plan.NumPoints = 1024;
  plan.StopFreq = 3072e6;
  const struct {
    double hz;
    int point;
  } cases[] = {{10e6, 3}, {20e6, 6}, {9e6, 3}, {3e6, 1}, {3072e6, 1024}, {2e6, 1}, {4000e6, 1024}};
  // Traces: 10e6 gives (10e6 - 3e6)/3e6 = 2.33, so point 3. 2e6 gives floor(-0.33) + 1 = 0, which
  // clamps to 1. 4000e6 gives 1333, which clamps to 1024.
  for (const auto& c : cases) EXPECT_EQ(PointAtOrBelow(plan, c.hz), c.point) << c.hz;
  // 3e6 minus the start is 0, and 0/0 is NaN, so the not-finite branch returns point 1.
  plan.FreqStep = 0;  // no plan yet
  EXPECT_EQ(PointAtOrBelow(plan, 3e6), 1);
}

}  // namespace
}  // namespace qv
