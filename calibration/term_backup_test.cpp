#include "calibration/term_backup.h"

#include <gtest/gtest.h>

#include <memory>

namespace qv {
namespace {

TEST(CopyTerms, CopiesThePlanAndThePointsOfThePlanOnly) {
  auto s = std::make_unique<State>();
  s->settings.StartFreq = 3e6;
  s->settings.StopFreq = 303e6;
  s->settings.FreqStep = 3e6;
  s->settings.NumPoints = 101;
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    (*s->cal.Terms.All(k))[1] = k;
    (*s->cal.Terms.All(k))[101] = -k;
    (*s->cal.Terms.All(k))[102] = 99;
  }
  CopyTerms(s->settings, s->cal);
  EXPECT_EQ(s->cal.CalStartFreq, 3e6);
  EXPECT_EQ(s->cal.CalStopFreq, 303e6);
  EXPECT_EQ(s->cal.CalFreqStep, 3e6);
  EXPECT_EQ(s->cal.CalNumPoints, 101);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    EXPECT_EQ((*s->cal.Bak.All(k))[1], k);
    EXPECT_EQ((*s->cal.Bak.All(k))[101], -k);
    EXPECT_EQ((*s->cal.Bak.All(k))[102], 0) << "beyond the plan stays untouched";
  }
}

}  // namespace
}  // namespace qv
