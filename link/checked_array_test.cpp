/*
 * Checks that checked arrays refuse indexes outside their ranges with SubscriptError and keep
 * index Lo at storage element 0. Also checks that ErrorTerms::All reaches its 36 arrays in a fixed
 * order.
 */
#include "link/checked_array.h"

#include <gtest/gtest.h>

#include "link/state.h"

namespace qv {
namespace {

TEST(CheckedArray, IndexesOutsideTheirRangeAreRefused) {
  PointArray a;
  a[1] = 1.5;
  a[kMaxPoints] = 2.5;
  EXPECT_EQ(a.data()[0], 1.5);
  EXPECT_EQ(a.data()[kMaxPoints - 1], 2.5);
  for (long bad : {0L, -1L, 1025L, 40000L}) EXPECT_THROW(a[bad], SubscriptError) << bad;

  TraceArray t;
  EXPECT_NO_THROW(t[0]);
  EXPECT_THROW(t[1025], SubscriptError);

  CheckedArray2<double, 1, 149, 0, 31> table;
  table(149, 31) = 7;
  EXPECT_EQ(table(149, 31), 7);
  // Both subscripts are checked: the row by the outer array and the column by the inner one.
  EXPECT_THROW(table(150, 0), SubscriptError);
  EXPECT_THROW(table(1, 32), SubscriptError);
}

TEST(ErrorTerms, AllVisitsEachOfThe36ArraysOnce) {
  auto terms = std::make_unique<ErrorTerms>();
  for (int k = 0; k < ErrorTerms::kCount; ++k) (*terms->All(k))[1] = k + 1;
  EXPECT_EQ(terms->EDFRe[1], 1);
  EXPECT_EQ(terms->EDFIm[1], 2);
  EXPECT_EQ(terms->ELRIm[1], 24);
  EXPECT_EQ(terms->EXR2Im[1], 36);
  EXPECT_THROW(terms->All(36), SubscriptError);
}

}  // namespace
}  // namespace qv
