/*
 * Tests the kit models: the open's polynomial and reflection at 1 GHz, the capacitance floor, the
 * zero fallback of the load and through models without data, interpolation of their tables, and
 * the port-2 selection.
 */
#include "calibration/cal_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qv {
namespace {

PortKit DefaultKit() {
  PortKit k;
  k.C0 = 2.5e-15, k.C1 = 2.9e-25, k.C2 = -1e-35, k.C3 = 2.4e-46;
  return k;
}

TEST(OpenReflection, DefaultKitAt1GHz) {
  const PortKit k = DefaultKit();
  // 2.5e-15 + 2.9e-25·1e9 − 1e-35·1e18 + 2.4e-46·1e27 = 2.5e-15 + 2.9e-16 − 1e-17 + 2.4e-19 =
  // 2.78024e-15 F.
  EXPECT_NEAR(OpenCapacitance(k, 1e9, false), 2.78024e-15, 1e-20);
  const Complex g = OpenReflection(k, 1e9, 50, false);
  EXPECT_NEAR(g.real(), 0.9999985, 1e-7);
  EXPECT_NEAR(g.imag(), -0.0017469, 1e-7);
  // A pure capacitance is lossless, so only the phase moves, here by about a tenth of a degree.
  EXPECT_NEAR(std::abs(g), 1.0, 1e-12);
  EXPECT_NEAR(std::arg(g) * 180 / 3.14159265358979, -0.1001, 1e-4);
}

TEST(OpenReflection, CapacitanceFloorAndZeroCapacitance) {
  PortKit zero;
  EXPECT_EQ(OpenCapacitance(zero, 1e9, true), 1e-20);
  const Complex floored = OpenReflection(zero, 1e9, 50, true);
  EXPECT_NEAR(floored.real(), 1.0, 1e-15);
  // For a small capacitance the reflection is about 1 − 2j·2π·f·C·Z0, so 2·2π·1e9·1e-20·50 ≈
  // 6.283e-9.
  EXPECT_NEAR(floored.imag(), -6.283185e-9, 1e-15);
  // Unfloored, a zero capacitance is the limit of the model: a perfect open.
  EXPECT_EQ(OpenReflection(zero, 1e9, 50, false), Complex(1, 0));
  // A negative polynomial is used as it is unfloored (an inductive open).
  PortKit negative;
  negative.C0 = -1e-15;
  EXPECT_GT(OpenReflection(negative, 1e9, 50, false).imag(), 0);
  EXPECT_EQ(OpenCapacitance(negative, 1e9, true), 1e-20);
}

TEST(LoadModel, IdealOrTableInterpolated) {
  auto kit = std::make_unique<CalKit>();
  // A load whose reflection rises linearly with frequency: the spline
  // reproduces it between the rows too.
  for (int r = 1; r <= 101; ++r) {
    // Column 1 is the frequency, 1e7 Hz times the row, and column 2 is 0.0001 times the row, so
    // 5.05e8 Hz lies at row 50.5 and gives a real part of 0.00505.
    kit->LoadStdData1(r, 1) = static_cast<float>(1e7 * r);
    kit->LoadStdData1(r, 2) = static_cast<float>(0.0001 * r);
    kit->LoadStdData1(r, 3) = -0.01f;
  }
  PortKit p = Port1Kit(*kit);
  LoadModel ideal(p);
  EXPECT_EQ(ideal.At(5e8), Complex(0, 0));
  kit->LoadDataPresent1 = kTrue;
  p = Port1Kit(*kit);
  LoadModel table(p);
  EXPECT_NEAR(table.At(5.05e8).real(), 0.00505, 1e-7);
  EXPECT_NEAR(table.At(5.05e8).imag(), -0.01, 1e-9);
  // 1.02e9 Hz would be row 102, one step past the last row at 1.01e9 Hz.
  EXPECT_NEAR(table.At(1.02e9).real(), 0.0102, 1e-7) << "extrapolated past the last row";
}

TEST(ThroughModel, ColumnsInTheirPlaces) {
  auto kit = std::make_unique<CalKit>();
  for (int r = 1; r <= 101; ++r) {
    kit->ThruStdData(r, 1) = static_cast<float>(1e7 * r);
    // Column c holds c/10, so columns 2–3 give S11 (0.2, 0.3), 4–5 give S21, 6–7 give S12 and 8–9
    // give S22.
    for (int c = 2; c <= 9; ++c) kit->ThruStdData(r, c) = static_cast<float>(c) / 10;
  }
  ThroughModel none(*kit);
  const TwoPortS z = none.At(5e8);
  EXPECT_EQ(z.S11, Complex(0, 0));
  EXPECT_EQ(z.S21, Complex(0, 0));
  kit->ThruDataPresent = kTrue;
  ThroughModel thru(*kit);
  const TwoPortS s = thru.At(5e8);
  EXPECT_NEAR(std::abs(s.S11 - Complex(0.2, 0.3)), 0, 1e-7);
  EXPECT_NEAR(std::abs(s.S21 - Complex(0.4, 0.5)), 0, 1e-7);
  EXPECT_NEAR(std::abs(s.S12 - Complex(0.6, 0.7)), 0, 1e-7);
  EXPECT_NEAR(std::abs(s.S22 - Complex(0.8, 0.9)), 0, 1e-7);
}

TEST(Port2Kit, TakesThePort2Values) {
  auto kit = std::make_unique<CalKit>();
  kit->Kit2OpenC3 = 7;
  kit->Kit2OffsetDelay = 2e-11f;
  kit->LoadDataPresent2 = kTrue;
  const PortKit p = Port2Kit(*kit);
  EXPECT_EQ(p.C3, 7);
  EXPECT_EQ(p.OffsetDelay, 2e-11f);
  EXPECT_TRUE(p.LoadDataPresent);
  // The port-2 kit refers to the kit's own port-2 table, so the address must match.
  EXPECT_EQ(p.LoadStdData, &kit->LoadStdData2);
}

}  // namespace
}  // namespace qv
