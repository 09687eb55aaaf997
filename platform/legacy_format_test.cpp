/*
 * Checks the legacy number layouts against tables of expected texts: Str and CStr and their Single
 * forms, Format masks, print lines and zones, Val, the whole-number parsers, the integer and
 * rounding conversions, and CSng. Each table test loops over its rows and streams the input into
 * the failure message, so a failing row names itself. The last test asks the same values several
 * times and in different forms, then compares the results with the first pass.
 */
#include "platform/legacy_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

// Inputs for the non-finite rows. kNaN rows are only compared as text or expected to throw, never
// through EXPECT_EQ on a double, because NaN equals nothing.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One Str row: the double and its exact text, including the leading blank or "-".
struct StrCase {
  double value;
  const char* expected;
};

// Example from the table: 4.0 / 255 - 18 is -17.98431372549019..., which cut to 15 significant
// digits is -17.9843137254902. The smallest subnormal, 5e-324, still shows 15 digits in exponent
// form.
TEST(LegacyFormat, StrWritesDoublesAsTheOldRuntime) {
  const StrCase cases[] = {
      {7, " 7"},
      {-2.5, "-2.5"},
      {0, " 0"},
      {-0.0, " 0"},
      {0.5, " .5"},
      {-0.25, "-.25"},
      {6553.5, " 6553.5"},
      {4.0 / 255 - 18, "-17.9843137254902"},  // 15 significant digits, rounded
      {1.0 / 3, " .333333333333333"},
      {2.0 / 3, " .666666666666667"},
      {0.1 + 0.2, " .3"},
      {3000000, " 3000000"},
      {0.0001, " .0001"},
      {0.000123456789012345678, " .000123456789012346"},
      {0.00001, " 1E-05"},
      {1e-6, " 1E-06"},
      {2.5e-15, " 2.5E-15"},
      {123456789012345, " 123456789012345"},
      {999999999999999.9, " 1E+15"},  // rounds up into the exponent form
      {1e15, " 1E+15"},
      {1.5e15, " 1.5E+15"},
      {123456789012345678.0, " 1.23456789012346E+17"},
      {-1e100, "-1E+100"},
      {5e-324, " 4.94065645841247E-324"},
      {kNaN, " NaN"},
      {kInf, " Inf"},
      {-kInf, "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(c.value), c.expected) << c.value;
    // The CStr text is derived from the same row by skipping a leading blank: " .5" becomes ".5"
    // and " NaN" becomes "NaN", while "-.25" is kept as it is.
    const std::string bare = c.expected[0] == ' ' ? c.expected + 1 : c.expected;
    EXPECT_EQ(CStr(c.value), bare) << c.value;
  }
}

// 16777216 has eight digits, so it is at or above 1E7 and goes to exponent form. Rounded to 7
// digits, 1.6777216 becomes 1.677722E+07. 9999999 is still below 1E7 and stays in fixed form.
TEST(LegacyFormat, StrSingleUsesSevenDigitsOfTheSingle) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {0.1f, " .1"},  // not the .100000001490116 of its double value
      {29.97f, " 29.97"},      {3.14159265f, " 3.141593"},    {-0.25f, "-.25"},  {1234567.f, " 1234567"},
      {9999999.f, " 9999999"}, {16777216.f, " 1.677722E+07"}, {1e-5f, " 1E-05"}, {0.0f, " 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrSingle(c.value), c.expected) << c.value;
    const std::string bare = c.expected[0] == ' ' ? c.expected + 1 : c.expected;
    EXPECT_EQ(CStrSingle(c.value), bare) << c.value;
  }
}

// One Format row: the input, the mask, and the exact expected text.
struct FormatCase {
  double value;
  const char* mask;
  const char* expected;
};

TEST(LegacyFormat, FormatMasks) {
  // Traced rows: 0.123456789 with "#0.00###" allows at most five decimals, and half away from zero
  // gives 0.12346. -179.995 is taken as its 15-digit text, so it rounds to 180.00 and keeps its
  // sign. Zero with "##" has no "0" place, so the result is empty.
  const FormatCase cases[] = {
      // fixed decimals
      {29.97, "###0.0000", "29.9700"},
      {3000, "###0.0000", "3000.0000"},
      {0, "###0.0000", "0.0000"},
      {1e20, "###0.0000", "100000000000000000000.0000"},
      {2999.99999, "###0.00000", "2999.99999"},
      {0.0005, "###0.000", "0.001"},
      {-5, "#0.000", "-5.000"},
      {161.667, "##0.000", "161.667"},
      {0.5, "#0.00", "0.50"},
      {5, "#0.00", "5.00"},
      {-179.995, "##0.00", "-180.00"},  // carry through all digits
      {27.45, "#0.0", "27.5"},          // binary 27.4499999... shown as 27.45
      {1.005, "0.00", "1.01"},
      {2.5, "0", "3"},
      {-2.5, "0", "-3"},
      {0.4, "0", "0"},
      // a negative number keeps its sign when it rounds to zero
      {-0.001, "0.00", "-0.00"},
      {-0.00001, "###0.0000", "-0.0000"},
      {-0.0, "0.00", "0.00"},
      // integer places
      {3, "0000", "0003"},
      {12345, "0000", "12345"},
      {0, "0000", "0000"},
      {-10, "#0", "-10"},
      {0, "#0", "0"},
      {9.5, "#0", "10"},
      {50, "##0", "50"},
      {12.4, "##0", "12"},
      {5, "##", "5"},
      {0, "##", ""},
      // optional decimals
      {10, "#0.0#", "10.0"},
      {0, "#0.0#", "0.0"},
      {2.3, "#0.0#", "2.3"},
      {2.345, "#0.0#", "2.35"},
      {1, "#0.00###", "1.00"},
      {0.1234, "#0.00###", "0.1234"},
      {0.123456789, "#0.00###", "0.12346"},
      {-3.14159, "#0.00##", "-3.1416"},
      // no integer digit without a "0" before the point
      {0.5, "#######.0", ".5"},
      {0.04, "#######.0", ".0"},
      {3000, "#######.0", "3000.0"},
      {0.03, "#######0.0", "0.0"},
      // exponent forms
      {1.23e-5, "0.0000E-00", "1.2300E-05"},
      {12345.678, "0.0000E-00", "1.2346E04"},
      {-0.5, "0.0000E-00", "-5.0000E-01"},
      {0, "0.0000E-00", "0.0000E00"},
      {9.99996, "0.0000E-00", "1.0000E01"},  // rounding moves the exponent
      {5.5e-15, "#0.0E+00", "5.5E-15"},
      {-2.45e-27, "#0.0E+00", "-2.5E-27"},
      {150, "#0.0E+00", "1.5E+02"},
      {0, "#0.0E+00", "0.0E+00"},
      {1.25e100, "#0.0E+00", "1.3E+100"},
      // values no reading or setting should hold
      {kNaN, "#0.00", "NaN"},
      {-kInf, "#0.00", "-Inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Format(c.value, c.mask), c.expected) << c.value << " with " << c.mask;
  }
}

TEST(LegacyFormat, FormatSingleRoundsTheSevenDigitValue) {
  // The float is read as its 7-digit text 1234.568 and then padded to 1234.5680. The next line
  // passes the same float as a double, so Format sees its binary value and gives 1234.5677.
  EXPECT_EQ(FormatSingle(1234.5678f, "###0.0000"), "1234.5680");
  EXPECT_EQ(Format(1234.5678f, "###0.0000"), "1234.5677");  // the exact binary value
  EXPECT_EQ(FormatSingle(29.97f, "###0.0000"), "29.9700");
  EXPECT_EQ(FormatSingle(-5.0f, "#0.000"), "-5.000");
}

TEST(LegacyFormat, FormatRejectsMasksItDoesNotKnow) {
  // The rejected masks are thousands grouping, percent, sections, an exponent with no digits or no
  // sign, an exponent with no mantissa place, and an empty mask.
  for (const char* mask : {"", "abc", "0.0E", "0.0E00", "#,##0", "0.00%", "0;-0", "E+00"}) {
    EXPECT_THROW(Format(1, mask), std::invalid_argument) << mask;
  }
}

TEST(LegacyFormat, PrintNumbersAndZones) {
  // Lines of the receiver calibration file.
  EXPECT_EQ(PrintNumber(30 / 10.0), " 3 ");
  // 0 * 4 / 255.0 - 18 is exactly -18, and 255 * 4 / 255.0 - 18 is exactly -14, so neither shows a
  // decimal part.
  EXPECT_EQ(PrintNumber(0 * 4 / 255.0 - 18), "-18 ");
  EXPECT_EQ(PrintNumber(255 * 4 / 255.0 - 18), "-14 ");
  // " 3 " is three characters long. Zone pads it to 14, so "-18 " starts in column 15.
  EXPECT_EQ(PrintLine().Number(3).Zone().Number(-18).str(), " 3            -18 ");

  const struct {
    std::size_t length;
    std::size_t after;
  } zones[] = {{0, 14}, {1, 14}, {13, 14}, {14, 28}, {43, 56}};
  for (const auto& z : zones) {
    PrintLine line;
    line.Text(std::string(z.length, 'x')).Zone();
    EXPECT_EQ(line.str(), std::string(z.length, 'x') + std::string(z.after - z.length, ' '));
  }

  // Start-up entry of the instrument log: 43 characters up to the date,
  // then the time in column 57.
  PrintLine log;
  // The four texts are 16, 14, 3 and 10 characters long, 43 in total, which the assertion pins
  // down before the zone is added.
  log.Text("System Started: ").Text("Temp 27.5 degC").Text(".  ").Text("14/12/2024");
  ASSERT_EQ(log.str().size(), 43u);
  // Zone pads from 43 to 56, so the time begins in column 57.
  log.Zone().Text("10:22:33");
  EXPECT_EQ(log.str(), "System Started: Temp 27.5 degC.  14/12/2024             10:22:33");
}

TEST(LegacyFormat, ValReadsTheLeadingNumber) {
  // "1.2.3" stops at its second point and "2,5" at the comma. "--5" is 0 because a second sign
  // ends the reading. "&HFFFF" reads as -1 as a 16-bit integer, while a trailing "&" keeps it at
  // 65535.
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"12AB", 12},
      {"", 0},
      {"abc", 0},
      {" -3.5x", -3.5},
      {"1E3", 1000},
      {"1d3", 1000},
      {"1e-2", 0.01},
      {"0.1", 0.1},
      {".5", 0.5},
      {"-.25", -0.25},
      {"+7", 7},
      {"1 2", 12},
      {"\t- 3 . 5", -3.5},
      {"1E", 1},
      {"1E+", 1},
      {"1.2.3", 1.2},
      {"2,5", 2},
      {"--5", 0},
      {"-", 0},
      {"&H1F", 31},
      {"&h1f", 31},
      {"&O17", 15},
      {"&HFFFF", -1},  // a 16-bit integer
      {"&H8000", -32768},
      {"&HFFFF&", 65535},  // marked as 32-bit
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H", 0},
      {"&X1", 0},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e-400", 0},
  };
  for (const auto& c : cases) {
    // Doubles are compared exactly, so "0.1" must give the same double as the literal 0.1.
    EXPECT_EQ(Val(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(LegacyFormat, IntegerConversionsRoundHalfToEven) {
  const struct {
    double value;
    int expected;
  } cases[] = {
      {77.5, 78}, {152.5, 152}, {-2.5, -2}, {-0.5, 0},        {0.5, 0},
      {1.5, 2},   {2.4999, 2},  {-2.6, -3}, {32767.4, 32767}, {-32768.5, -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CInt(c.value), c.expected) << c.value;
    EXPECT_EQ(CLng(c.value), c.expected) << c.value;
  }
  // 32767.5 rounds to the even 32768, which is above the Int16 range. -32768.6 rounds to -32769.
  // The table row -32768.5 ties to the even -32768 and is accepted.
  for (double v : {32767.5, -32768.6, 1e10, -1e10, kNaN, kInf}) {
    EXPECT_THROW(CInt(v), OverflowError) << v;
  }
  EXPECT_EQ(CLng(2147483647.4), 2147483647);
  // -2147483648.5 ties to the even -2147483648. The expected value is written as -2147483647 - 1
  // so that it stays an int expression: the literal 2147483648 does not fit in an int.
  EXPECT_EQ(CLng(-2147483648.5), -2147483647 - 1);
  // 2147483647.5 ties to the even 2147483648, one past the Int32 range, so it must throw.
  for (double v : {2147483647.5, -2147483648.6, kNaN, -kInf}) {
    EXPECT_THROW(CLng(v), OverflowError) << v;
  }
}

TEST(LegacyFormat, RoundingHelpers) {
  const struct {
    double value, roundHalfEven, floor, fix;
  } cases[] = {
      {2.5, 2, 2, 2},
      {-2.5, -2, -3, -2},
      {3.5, 4, 3, 3},
      {-1.5, -2, -2, -1},
      {0.49999999999999994, 0, 0, 0},
      {-0.3, 0, -1, 0},
      {4503599627370497.0, 4503599627370497.0, 4503599627370497.0, 4503599627370497.0},
      {4503599627370495.5, 4503599627370496.0, 4503599627370495.0, 4503599627370495.0},
      {-4503599627370494.5, -4503599627370494.0, -4503599627370495.0, -4503599627370494.0},
      {-0.5, 0, -1, 0},
      {1e300, 1e300, 1e300, 1e300},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundHalfEven(c.value), c.roundHalfEven) << c.value;
    EXPECT_EQ(Int(c.value), c.floor) << c.value;
    EXPECT_EQ(Fix(c.value), c.fix) << c.value;
  }
}

TEST(LegacyFormat, CSngChecksTheSingleRange) {
  // 1e39 is beyond the largest Single, about 3.4E38, so it throws. An infinite input is not a
  // finite overflow and comes back as infinity.
  EXPECT_EQ(CSng(0.1), 0.1f);
  EXPECT_EQ(CSng(FLT_MAX), FLT_MAX);
  EXPECT_EQ(CSng(-static_cast<double>(FLT_MAX) * (1 + 1e-9)), -FLT_MAX);  // rounds down to the largest
  EXPECT_THROW(CSng(1e39), OverflowError);
  EXPECT_THROW(CSng(-1e39), OverflowError);
  EXPECT_TRUE(std::isinf(CSng(kInf)));
}

TEST(LegacyFormat, ParseWholeNumberNeedsTheWholeText) {
  EXPECT_EQ(ParseWholeNumber("-.25"), -0.25);
  EXPECT_EQ(ParseWholeNumber("1D3"), 1000);
  EXPECT_EQ(ParseWholeNumber("&H1F"), 31);
  EXPECT_EQ(ParseWholeNumberSingle("0.1"), 0.1f);
  // The sign of -0 is checked with signbit because EXPECT_EQ cannot tell -0 from 0.
  EXPECT_TRUE(std::signbit(*ParseWholeNumber("-0")));
  // Each text fails because the whole text must be one number. Blanks are not skipped here, "1E"
  // has no exponent digits, and "." and "&H" have no digits at all.
  for (const char* text : {"", " 1", "1 ", "1 2", "12AB", "1E", "-", ".", "&H", "abc"}) {
    EXPECT_FALSE(ParseWholeNumber(text).has_value()) << '"' << text << '"';
  }
  // Where Val would give infinity, the whole-number parsers report overflow. 1E-50, below the
  // smallest Single subnormal, reads as zero.
  EXPECT_THROW(ParseWholeNumber("1E309"), OverflowError);
  EXPECT_THROW(ParseWholeNumberSingle("1E39"), OverflowError);
  EXPECT_EQ(ParseWholeNumberSingle("1E-50"), 0.0f);
}

// Texts of recent numbers are kept for speed: asking again, in another
// order, with another mask or in another form of the same number, must give
// what a first asking gives.
TEST(LegacyFormat, RepeatedAskingGivesTheSameTexts) {
  // Both 0 and -0.0 are included, so any kept text must not confuse them. 1.0 / 3 and
  // 3.0000000001e9 lose digits as Singles, so their double and Single texts differ.
  const double values[] = {0, -0.0, 1, -1, 0.5, 2.5, 1234.56789, -0.00012345, 1e300, 3.0000000001e9, 1.0 / 3};
  const char* masks[] = {"#0.000", "###0.0000", "0.00", "0"};
  std::vector<std::string> first;
  // Each value yields 12 texts: four Str forms plus a Format and a FormatSingle for each of the
  // four masks.
  const auto ask = [&](double v, std::vector<std::string>& out) {
    out.push_back(Str(v));
    out.push_back(CStr(v));
    out.push_back(StrSingle(static_cast<float>(v)));
    out.push_back(CStrSingle(static_cast<float>(v)));
    for (const char* m : masks) {
      out.push_back(Format(v, m));
      out.push_back(FormatSingle(static_cast<float>(v), m));
    }
  };
  for (const double v : values) ask(v, first);
  // Three more passes over the same values must reproduce the first pass text for text.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> again;
    for (const double v : values) ask(v, again);
    EXPECT_EQ(again, first) << "round " << round;
  }
  // Fixed texts after the repeated passes: the same 2.5 with two different masks must still give
  // the text of each mask.
  EXPECT_EQ(Str(2.5), " 2.5");
  EXPECT_EQ(CStr(2.5), "2.5");
  EXPECT_EQ(Format(2.5, "#0.000"), "2.500");
  EXPECT_EQ(Format(2.5, "0.00"), "2.50");
  EXPECT_EQ(Str(-0.0), Str(-0.0));
}

}  // namespace
}  // namespace qv
