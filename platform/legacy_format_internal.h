#pragma once

// Decimal digit strings shared by the formatting and the record-file writer.
// Not for use outside the platform layer.

#include <string>

namespace qv::legacy_detail {

// value = 0.digits x 10^point; digits has no trailing zeros, empty for zero.
struct Decimal {
  std::string digits;
  long long point = 0;
};

// A non-negative finite value with the given number of significant digits,
// correctly rounded from its binary value.
Decimal DecimalOf(double magnitude, int significant);
Decimal DecimalOf(float magnitude, int significant);
// The fewest digits that read back as the same double / float.
Decimal ShortestDecimalOf(double magnitude);
Decimal ShortestDecimalOf(float magnitude);

// Keeps the first `keep` digits, rounding half away from zero.
void RoundToDigits(Decimal& d, long long keep);

// The system's number layout without leading blank: ".5", "-.25",
// "3000000", "1E-06", "1.5E+15". Exponent form when the first digit's
// exponent is below -4 or at least fixedDigits.
std::string LayoutNumber(const Decimal& d, bool negative, int fixedDigits);

// "NaN", "Inf" or "-Inf".
std::string NonFinite(double v);

}  // namespace qv::legacy_detail
