#pragma once

// Number and text conversions in the system's fixed layouts, digit for digit.
// State, calibration and kit files, logs, status panels and text boxes all
// show numbers in these layouts, files written by one version are read by
// another, and texts typed by the user are read by the same rules. The
// decimal point is always "." whatever the locale; nothing here consults the
// C or C++ locale.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qv {

// A conversion whose result does not fit its type (automation error 6,
// "Overflow").
class OverflowError : public std::runtime_error {
 public:
  explicit OverflowError(const std::string& what = "Overflow") : std::runtime_error(what) {}
};

// Number to text in the system's layout for a Double: one leading
// blank when not negative, "-" otherwise; up to 15 significant digits,
// trailing zeros dropped, no "0" before the point (" .5", "-.25"); exponent
// form ("1E-05", "1.5E+15") when the magnitude is below 1E-4 or at least 1E15.
// Non-finite values, which no measurement or setting should hold, show as
// "NaN", "Inf" and "-Inf" rather than as digits.
std::string Str(double v);
// The same for a Single: 7 significant digits, exponent form from 1E7 up.
std::string StrSingle(float v);
// As Str / StrSingle without the leading blank of a non-negative number.
std::string CStr(double v);
std::string CStrSingle(float v);

// Format mask rule for the numeric masks the system uses:
//   "0"  digit place always shown; "#" digit place shown only when needed
//        (the integer part is never truncated: 12345 with "0000" is "12345");
//   "."  the decimal point; a mask without "0" before the point shows no
//        integer digit for magnitudes below 1 ("#######.0" gives ".5");
//        decimals after the last "0" are dropped when they are trailing zeros
//        ("#0.00###" shows 2 to 5 decimals);
//   "E-00", "E+00" (or "e"): exponent form with one mantissa digit before the
//        point; "E-" writes the exponent's sign only when negative, "E+"
//        always; the exponent has at least as many digits as the mask's "0"s.
// Rounding is half away from zero on the number as shown with 15 significant
// digits (1.005 with "0.00" is "1.01"). A negative number keeps its "-" even
// when it rounds to zero (-0.001 with "0.00" is "-0.00"), so a small
// negative reading stays visibly negative. Throws std::invalid_argument for a
// mask outside this grammar.
std::string Format(double v, std::string_view mask);
// The same for a Single: the number as shown with 7 significant digits, so
// a Single holding 1234.5678 shows "1234.5680" with "###0.0000", the value
// the user typed, not the "1234.5677" of its exact binary value.
std::string FormatSingle(float v, std::string_view mask);

// A number printed on its own in a print line: Str(v) and a trailing blank
// (" 3 ", "-18 ").
std::string PrintNumber(double v);

// One line of a text file written with print statements: items follow each
// other; a comma between items moved on to the next print zone of 14 columns.
class PrintLine {
 public:
  static constexpr std::size_t kZoneWidth = 14;

  PrintLine& Text(std::string_view text);
  PrintLine& Number(double v);
  // Pads with blanks to the next multiple of 14 strictly above the current
  // length (43 characters become 56, so the next item starts in column 57).
  PrintLine& Zone();
  const std::string& str() const { return line_; }

 private:
  std::string line_;
};

// Leading-number reader of typed texts and boxes: blanks, tabs and line
// feeds are ignored everywhere (" 1 2" is 12); optional sign, digits, point, digits,
// exponent with E or D; reading stops at the first other character ("12AB"
// is 12, "abc" and "" are 0). "&H1F" (hex) is 31 and "&O17" (octal) 15; a hex
// or octal value up to &HFFFF is a 16-bit integer (&HFFFF is -1) and up to
// &HFFFFFFFF a 32-bit one, unless a trailing "&" marks it as 32-bit.
// A decimal number beyond the range of a Double gives +-infinity rather than
// an overflow error, so text typed by the user can never end the program;
// the integer conversions below still report it.
double Val(std::string_view s);

// A complete number in Val's syntax but without blank skipping, as found in an
// unquoted field of a record file: the whole text must be the number.
// nullopt when it is not exactly one number; OverflowError when it is beyond
// the type's range. A magnitude below the smallest subnormal reads as zero.
std::optional<double> ParseWholeNumber(std::string_view s);
std::optional<float> ParseWholeNumberSingle(std::string_view s);

// Integer conversions: round half to even (77.5 -> 78, 152.5 -> 152,
// -2.5 -> -2); OverflowError outside the type's range or for NaN.
std::int16_t CInt(double v);
std::int32_t CLng(double v);
// Int is the floor (Int(-2.5) = -3); Fix truncates towards zero.
double Int(double v);
double Fix(double v);
// Double to Single, rounded to nearest; OverflowError for a finite value
// beyond the Single range.
float CSng(double v);

// Round to the nearest integer, halves to the even neighbour, independent of
// the floating-point rounding mode. Used for pixel coordinates.
double RoundHalfEven(double v);

}  // namespace qv
