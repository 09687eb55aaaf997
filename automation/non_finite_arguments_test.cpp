// Infinity, NaN and numbers too large for the value they become: the members
// that check their arguments refuse them and change nothing.

#include <functional>
#include <limits>
#include <string>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

using Variant = Quorlink_02::Variant;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class NonFiniteArgumentsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
  }

 public:
  std::string Kit(Variant koff, Variant c2 = 0.0) {
    return q->SetKit("K", "male", koff, 1.0, 2.0, c2, 3.0, std::int16_t(1), "False", "", "False", "");
  }
  std::string Limits(Variant low, Variant high, Variant min, Variant max) {
    return q->SetLimits(std::int16_t(2), "S21", low, high, min, max);
  }
  std::string Convert(Variant zoOld, Variant a11r, double a22i) {
    Variant a11i = 0.0, a21r = 0.5, a21i = 0.0, a12r = 0.5;
    double a12i = 0, a22r = 0.1;
    return q->ZConversion(zoOld, 75.0, a11r, a11i, a21r, a21i, a12r, a12i, a22r, a22i);
  }
  std::string SigGen(Variant mhz) { return q->SetSigGen(mhz, std::int16_t(0)); }
  // What a refused call must leave as it was: the kit, the limit segment and
  // the commands sent.
  std::string Observed() {
    const CalKit& k = st().shared.kit;
    return k.Kit1Name + "," + std::to_string(k.Kit1Offset) + "," + std::to_string(k.Kit1OpenC2) + "|" +
           q->SetLimits(std::int16_t(2), "S21", "?", 0.0, 0.0, 0.0) + "|" + std::to_string(emu.transcript().size());
  }
};

TEST_F(NonFiniteArgumentsTest, AreRefusedAndChangeNothing) {
  const struct {
    const char* what;
    std::function<std::string(NonFiniteArgumentsTest&)> call;
  } rows[] = {
      {"kit offset beyond a Single", [](auto& t) { return t.Kit(1e300); }},
      {"kit offset NaN", [](auto& t) { return t.Kit(kNaN); }},
      {"kit open coefficient infinite", [](auto& t) { return t.Kit(10.0, -kInf); }},
      {"signal generator frequency NaN", [](auto& t) { return t.SigGen(kNaN); }},
      {"limit upper frequency infinite", [](auto& t) { return t.Limits(10.0, kInf, -1.0, 1.0); }},
      {"limit lower frequency overflowing in Hz", [](auto& t) { return t.Limits(1e303, 20.0, -1.0, 1.0); }},
      {"lower limit NaN", [](auto& t) { return t.Limits(10.0, 20.0, kNaN, 1.0); }},
      {"upper limit infinite", [](auto& t) { return t.Limits(10.0, 20.0, -1.0, kInf); }},
      {"conversion S11 NaN", [](auto& t) { return t.Convert(50.0, kNaN, 0); }},
      {"conversion S22 infinite", [](auto& t) { return t.Convert(50.0, 0.2, kInf); }},
      {"conversion old impedance NaN", [](auto& t) { return t.Convert(kNaN, 0.2, 0); }},
  };
  ASSERT_EQ(Kit(10.0), "OK");
  ASSERT_EQ(Limits(10.0, 20.0, -1.0, 1.0), "OK");
  emu.clearTranscript();
  const std::string before = Observed();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.call(*this), "Error");
    EXPECT_EQ(Observed(), before);
  }
}

}  // namespace
}  // namespace qv::lib::testing
