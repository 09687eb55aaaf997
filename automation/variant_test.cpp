/*
 * Checks how a Variant converts to a 16-bit integer, a flag and a single, and how numbers are
 * turned into text, using case tables. Each integer row either expects a value or expects an
 * AutomationError whose number and message both match ErrorText for that number. Number text keeps
 * a leading zero and switches to exponent form only at very small or very large magnitudes.
 */
#include "automation/variant.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorlink2 {
namespace {

// One row of the integer table: the variant to convert, what to expect, and whether the conversion
// must throw.
struct IntegerCase {
  Variant v;
  int want;  // or the error number when `error`
  bool error;
};

TEST(VariantConversion, SixteenBitIntegersRoundHalvesToEvenAndReportFailures) {
  // Halves round to even, so 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. True gives -1 and an
  // empty Variant gives 0. "12 volts" is a mismatch because trailing text is refused. 40000 and
  // 70000 lie beyond 32767, so they overflow.
  const IntegerCase cases[] = {
      {Variant(2.5), 2, false},           {Variant(3.5), 4, false},       {Variant(-2.5), -2, false},
      {Variant(" 12 "), 12, false},       {Variant("254"), 254, false},   {Variant("1.5E2"), 150, false},
      {Variant(true), -1, false},         {Variant(), 0, false},          {Variant(32767.4), 32767, false},
      {Variant("abc"), kTypeMismatch, true}, {Variant(""), kTypeMismatch, true},
      {Variant("12 volts"), kTypeMismatch, true}, {Variant(40000.0), kOverflow, true},
      {Variant("-32769"), kOverflow, true}, {Variant(std::int32_t{70000}), kOverflow, true},
  };
  for (const IntegerCase& c : cases) {
    // Labels any failure with the variant's own text, so the failing row can be identified.
    SCOPED_TRACE(c.v.ToText());
    if (c.error) {
      try {
        c.v.ToInteger();
        // Reached only when ToInteger returned instead of throwing.
        ADD_FAILURE() << "converted";
      } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), c.want);
        EXPECT_EQ(e.what(), ErrorText(c.want));
      }
    } else {
      EXPECT_EQ(c.v.ToInteger(), c.want);
    }
  }
}

TEST(VariantConversion, FlagsAcceptTheWordsAndNumbersOnly) {
  EXPECT_TRUE(Variant("True").ToBool());
  EXPECT_TRUE(Variant(" true ").ToBool());
  EXPECT_FALSE(Variant("FALSE").ToBool());
  EXPECT_TRUE(Variant("1").ToBool());
  EXPECT_FALSE(Variant("0").ToBool());
  EXPECT_FALSE(Variant(0.0).ToBool());
  // "yes" is neither a flag word nor a number, so it throws.
  EXPECT_THROW(Variant("yes").ToBool(), AutomationError);
}

TEST(VariantConversion, SinglesOverflowBeyondTheirRange) {
  EXPECT_FLOAT_EQ(Variant("0.1").ToSingle(), 0.1f);
  // 1e39 is larger than the largest float, so the single overflows.
  EXPECT_THROW(Variant(1e39).ToSingle(), AutomationError);
}

TEST(GeneralNumberText, HasALeadingZeroAndSwitchesToExponentFormAtTheLimits) {
  // 1.5e-5 becomes "1.5E-05" with a signed two-digit exponent. 3e9 stays plain but 1e15 does not.
  // A single keeps seven significant digits: 12345678 becomes "1.234568E+07".
  const std::pair<std::string, std::string> cases[] = {
      {GeneralText(0.5), "0.5"},
      {GeneralText(-0.25), "-0.25"},
      {GeneralText(1.5e-5), "1.5E-05"},
      {GeneralText(3e9), "3000000000"},
      {GeneralText(29970000), "29970000"},
      {GeneralText(1e15), "1E+15"},
      {GeneralTextSingle(0.1f), "0.1"},
      {GeneralTextSingle(12345678.0f), "1.234568E+07"},
      {GeneralTextSingle(-14.0f), "-14"},
      {Variant(true).ToText(), "True"},
      {Variant(std::int16_t{-7}).ToText(), "-7"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace quorlink2
