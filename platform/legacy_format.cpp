/*
 * Turns numbers into text and text into numbers by fixed legacy rules, independent of locale.
 * Output goes through a Decimal, whose digits have no trailing zeros and whose value is 0.digits ×
 * 10^point: DecimalOf rounds to significant digits, RoundToDigits cuts further, and LayoutNumber
 * or ApplyMask writes the text. Each public formatter first looks in a per-thread table of recent
 * results, keyed by form, the number's bits and the mask. Reading goes through Scan, which gathers
 * digits into text for from_chars along with a bound on the magnitude, and then Convert, which
 * uses that bound to tell overflow from underflow.
 */
#include "platform/legacy_format.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/legacy_format_internal.h"

namespace qv {
namespace legacy_detail {

// std::to_chars is locale independent and correctly rounded, which printf is
// not guaranteed to be (and printf follows LC_NUMERIC, which the GUI toolkit
// sets from the user's environment).
template <typename T>
static Decimal DecimalFromChars(T magnitude, int precision) {
  char buf[64];
  std::to_chars_result r =
      precision >= 0
          ? std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific, precision)
          : std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  // Keeps the mantissa digits and skips the point. For example, "1.2345e+02" gives digits "12345"
  // and exponent 2.
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  }
  int exponent = 0;
  // from_chars takes no leading '+', so it is stepped over here; a '-' is read as part of the
  // number.
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  // Zero prints as "0e+00", which loses its only digit to the trim above, so zero is empty digits
  // with point 0. Otherwise "12345" with exponent 2 gives point 3, which is 123.45.
  d.point = d.digits.empty() ? 0 : exponent + 1;
  return d;
}

// A precision of significant − 1 digits after the first gives `significant` digits in all.
Decimal DecimalOf(double magnitude, int significant) { return DecimalFromChars(magnitude, significant - 1); }
Decimal DecimalOf(float magnitude, int significant) { return DecimalFromChars(magnitude, significant - 1); }
Decimal ShortestDecimalOf(double magnitude) { return DecimalFromChars(magnitude, -1); }
Decimal ShortestDecimalOf(float magnitude) { return DecimalFromChars(magnitude, -1); }

// Rounds half up on the first dropped digit only, which is enough because the digits are already
// rounded. For example, "9996" with point 1 (9.996) kept to 3 digits carries through the nines to
// "1" with point 2, which is 10.
void RoundToDigits(Decimal& d, long long keep) {
  if (d.digits.empty() || keep >= static_cast<long long>(d.digits.size())) return;
  // A negative count means the value lies wholly below the kept place, so it rounds to zero.
  if (keep < 0) {
    d.digits.clear();
    d.point = 0;
    return;
  }
  // With keep 0 the first digit alone decides: 0.6 (digits "6", point 0) becomes "1" with point 1,
  // while 0.4 becomes zero.
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    long long i = keep - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9') {
      d.digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.point;
    } else {
      ++d.digits[static_cast<std::size_t>(i)];
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.point = 0;
}

std::string LayoutNumber(const Decimal& d, bool negative, int fixedDigits) {
  std::string out = negative ? "-" : "";
  if (d.digits.empty()) return out + "0";
  const long long len = static_cast<long long>(d.digits.size());
  const long long x = d.point - 1;  // exponent of the first digit
  // Scientific form is used when the first digit's exponent is below −4 or at least fixedDigits.
  // With 15 digits, 1e15 gives "1E+15" and 0.00012 stays fixed.
  if (x < -4 || x >= fixedDigits) {
    out += d.digits[0];
    if (len > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'E';
    out += x < 0 ? '-' : '+';
    std::string e = std::to_string(x < 0 ? -x : x);
    if (e.size() < 2) e.insert(0, 1, '0');
    return out + e;
  }
  // Values below one get no leading zero: 0.00012 (point −3) gives ".00012".
  if (d.point <= 0) {
    out += '.';
    out.append(static_cast<std::size_t>(-d.point), '0');
    return out + d.digits;
  }
  // Whole numbers wider than their digits are padded with zeros: 1200 (digits "12", point 4) gives
  // "1200".
  if (d.point >= len) {
    out += d.digits;
    return out.append(static_cast<std::size_t>(d.point - len), '0');
  }
  out.append(d.digits, 0, static_cast<std::size_t>(d.point));
  out += '.';
  out.append(d.digits, static_cast<std::size_t>(d.point));
  return out;
}

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-Inf" : "Inf";
}

}  // namespace legacy_detail

using legacy_detail::Decimal;

namespace {

constexpr int kDoubleDigits = 15;
constexpr int kSingleDigits = 7;

// The same digit count sets both the rounding and the point at which the output switches to
// scientific form. The sign is kept apart so that the magnitude alone is rounded.
template <typename T>
std::string StrOf(T v, int digits) {
  if (!std::isfinite(v)) return legacy_detail::NonFinite(v);
  const bool negative = v < 0;
  return legacy_detail::LayoutNumber(legacy_detail::DecimalOf(std::fabs(v), digits), negative, digits);
}

// The parsed shape of a numeric mask.
struct Mask {
  int intMin = 0;  // "0" places before the point
  bool point = false;
  // For example, "0.0#0#" gives fracMin 3 and fracMax 4.
  int fracMin = 0;  // decimals up to the last "0"
  int fracMax = 0;  // all decimal places
  bool exponent = false;
  char expLetter = 'E';
  bool expSignAlways = false;
  int expMin = 1;
};

// Accepted masks are zero or more '0'/'#' places, an optional point followed by more places, and
// optionally E or e, a required sign and at least one place. Anything else throws
// invalid_argument.
Mask ParseMask(std::string_view m) {
  Mask mask;
  std::size_t i = 0;
  auto bad = [&] { return std::invalid_argument("unsupported format mask \"" + std::string(m) + "\""); };
  for (; i < m.size() && (m[i] == '0' || m[i] == '#'); ++i) {
    if (m[i] == '0') ++mask.intMin;
  }
  if (i < m.size() && m[i] == '.') {
    mask.point = true;
    for (++i; i < m.size() && (m[i] == '0' || m[i] == '#'); ++i) {
      ++mask.fracMax;
      if (m[i] == '0') mask.fracMin = mask.fracMax;
    }
  }
  // A mask with neither integer places nor a point, such as an empty one, is rejected.
  if (i == 0) throw bad();
  if (i < m.size() && (m[i] == 'E' || m[i] == 'e')) {
    mask.exponent = true;
    mask.expLetter = m[i];
    if (i + 1 >= m.size() || (m[i + 1] != '+' && m[i + 1] != '-')) throw bad();
    mask.expSignAlways = m[i + 1] == '+';
    i += 2;
    int zeros = 0;
    const std::size_t first = i;
    for (; i < m.size() && (m[i] == '0' || m[i] == '#'); ++i) {
      if (m[i] == '0') ++zeros;
    }
    if (i == first) throw bad();
    // '#' exponent places still print at least one digit.
    mask.expMin = zeros > 0 ? zeros : 1;
  }
  if (i != m.size()) throw bad();
  return mask;
}

std::string ApplyMask(Decimal d, bool negative, const Mask& mask) {
  std::string out = negative ? "-" : "";
  if (mask.exponent) {
    // The exponent form keeps one leading digit plus fracMax decimals. For example, 12345 with
    // "0.00E+00" rounds to "123" with point 5 and prints "1.23E+04".
    legacy_detail::RoundToDigits(d, 1 + mask.fracMax);
    const long long x = d.digits.empty() ? 0 : d.point - 1;
    if (!d.digits.empty()) {
      out += d.digits[0];
    } else if (mask.intMin > 0) {
      out += '0';
    }
    if (mask.point) out += '.';
    std::string frac = d.digits.size() > 1 ? d.digits.substr(1) : std::string();
    frac.resize(static_cast<std::size_t>(mask.fracMax), '0');
    while (static_cast<int>(frac.size()) > mask.fracMin && frac.back() == '0') frac.pop_back();
    out += frac;
    out += mask.expLetter;
    if (x < 0) {
      out += '-';
    } else if (mask.expSignAlways) {
      out += '+';
    }
    std::string e = std::to_string(x < 0 ? -x : x);
    if (static_cast<int>(e.size()) < mask.expMin) {
      e.insert(0, static_cast<std::size_t>(mask.expMin) - e.size(), '0');
    }
    return out + e;
  }

  // Rounds to fracMax decimals. For 3.14159 with "0.00", the keep count is 1 + 2, giving "314" and
  // "3.14". For 0.005, point −2 gives keep 0 and rounds up to 0.01.
  legacy_detail::RoundToDigits(d, d.point + mask.fracMax);
  const long long len = static_cast<long long>(d.digits.size());
  std::string whole;
  if (d.point > 0) {
    whole = d.digits.substr(0, static_cast<std::size_t>(std::min<long long>(d.point, len)));
    if (d.point > len) whole.append(static_cast<std::size_t>(d.point - len), '0');
  }
  if (static_cast<int>(whole.size()) < mask.intMin) {
    whole.insert(0, static_cast<std::size_t>(mask.intMin) - whole.size(), '0');
  }
  std::string frac;
  for (int k = 0; k < mask.fracMax; ++k) {
    const long long idx = d.point + k;
    // A negative index is a zero between the point and the first digit.
    frac += (idx >= 0 && idx < len) ? d.digits[static_cast<std::size_t>(idx)] : '0';
  }
  while (static_cast<int>(frac.size()) > mask.fracMin && frac.back() == '0') frac.pop_back();
  out += whole;
  if (mask.point) out += '.';
  return out + frac;
}

template <typename T>
std::string FormatOf(T v, std::string_view maskText, int digits) {
  // The mask is parsed before the finiteness check, so a bad mask throws even for NaN or infinity.
  const Mask mask = ParseMask(maskText);
  if (!std::isfinite(v)) return legacy_detail::NonFinite(v);
  return ApplyMask(legacy_detail::DecimalOf(std::fabs(v), digits), v < 0, mask);
}

// ---- reading numbers ------------------------------------------------------

struct Scanned {
  bool ok = false;      // a number was found
  std::size_t end = 0;  // index after it
  bool negative = false;
  bool radix = false;  // &H / &O form
  double radixValue = 0;
  std::string text;         // decimal form for from_chars
  bool zero = true;         // all mantissa digits are zero
  long long magnitude = 0;  // the value lies below 10^magnitude (when not zero)
};

// Any base other than 8 or 16 is read as decimal.
bool IsDigitOf(char c, int base) {
  if (base == 8) return c >= '0' && c <= '7';
  if (base == 16) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  return c >= '0' && c <= '9';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Callers pass only characters that IsDigitOf accepted.
  return c - 'A' + 10;
}

// lenient: Val's rules (blanks, tabs and line feeds ignored everywhere).
Scanned Scan(std::string_view s, bool lenient) {
  Scanned r;
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto skip = [&] {
    if (lenient) {
      while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n')) ++i;
    }
  };
  skip();
  // The letter must follow '&' directly; blanks are skipped only after it.
  if (i + 1 < n && s[i] == '&') {
    const char letter = s[i + 1];
    const int base = (letter == 'H' || letter == 'h') ? 16 : (letter == 'O' || letter == 'o') ? 8 : 0;
    if (base == 0) return r;
    i += 2;
    skip();
    unsigned long long value = 0;
    bool any = false;
    bool huge = false;
    while (i < n && IsDigitOf(s[i], base)) {
      any = true;
      // Flags values that could overflow on the next digit. Later digits still wrap, but the
      // result becomes infinity. The same shift is used for octal, which is stricter than it needs
      // to be.
      if (value > (std::numeric_limits<unsigned long long>::max() >> 4)) huge = true;
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(s[i]));
      ++i;
      skip();
    }
    bool longSuffix = false;
    // A trailing '&' forces the 32-bit reading, so "&HFFFF&" is 65535 rather than −1.
    if (any && i < n && s[i] == '&') {
      longSuffix = true;
      ++i;
    }
    r.ok = any || lenient;  // Val("&H") is 0; a field "&H" is no number
    r.radix = true;
    r.end = i;
    // Up to four hex digits make a 16-bit integer, up to eight a 32-bit
    // one, both in two's complement (&HFFFF is -1, as the files hold it).
    if (huge) {
      r.radixValue = std::numeric_limits<double>::infinity();
    } else if (!longSuffix && value <= 0xFFFFu) {
      r.radixValue = static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    } else if (value <= 0xFFFFFFFFu) {
      // For example, "&HFFFFFFFF" is −1 and "&H1FFFF" is 131071. Larger values, up to the overflow
      // flag, stay unsigned.
      r.radixValue = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    } else {
      r.radixValue = static_cast<double>(value);
    }
    return r;
  }
  if (i < n && (s[i] == '+' || s[i] == '-')) {
    r.negative = s[i] == '-';
    ++i;
    skip();
  }
  std::string intDigits, fracDigits;
  // In lenient mode skip() runs between digits, so "1 2" reads as 12.
  while (i < n && s[i] >= '0' && s[i] <= '9') {
    intDigits += s[i++];
    skip();
  }
  if (i < n && s[i] == '.') {
    ++i;
    skip();
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      fracDigits += s[i++];
      skip();
    }
  }
  // A sign or point without digits, as in "-" or ".", is no number.
  if (intDigits.empty() && fracDigits.empty()) return r;
  long long exponent = 0;
  // D or d is taken as an exponent letter as well as E or e.
  if (i < n && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    const std::size_t mark = i;
    ++i;
    skip();
    bool expNegative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
      expNegative = s[i] == '-';
      ++i;
      skip();
    }
    bool any = false;
    while (i < n && s[i] >= '0' && s[i] <= '9') {
      any = true;
      // Far beyond any double; capping keeps the arithmetic in range.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
      skip();
    }
    if (!any) {
      i = mark;  // "1E" reads as 1, the letter ends the number
    } else if (expNegative) {
      exponent = -exponent;
    }
  }
  r.ok = true;
  r.end = i;
  const std::string all = intDigits + fracDigits;
  const std::size_t first = all.find_first_not_of('0');
  if (first != std::string::npos) {
    r.zero = false;
    // A bound on the decimal exponent: "0.05" gives 1 − 2 + 0 = −1, so it is below 10^−1, and
    // "123e2" gives 3 + 2 = 5, so it is below 10^5.
    r.magnitude = static_cast<long long>(intDigits.size()) - static_cast<long long>(first) + exponent;
  }
  r.text = r.negative ? "-" : "";
  r.text += intDigits.empty() ? "0" : intDigits;
  if (!fracDigits.empty()) r.text += "." + fracDigits;
  // The exponent is always written out, and the cap above keeps it short, so from_chars reads one
  // plain scientific form.
  r.text += "e" + std::to_string(exponent);
  return r;
}

enum class Range { Ok, Overflow };

template <typename T>
Range Convert(const Scanned& sc, T& out) {
  if (sc.radix) {
    out = static_cast<T>(sc.radixValue);
    return std::isinf(out) ? Range::Overflow : Range::Ok;
  }
  T v{};
  const auto res =
      std::from_chars(sc.text.data(), sc.text.data() + sc.text.size(), v, std::chars_format::general);
  // from_chars reports out_of_range for both overflow and underflow and leaves v unset. A
  // magnitude above zero means the value is at least one, so that case is overflow; every other
  // case is underflow to a signed zero.
  if (res.ec == std::errc::result_out_of_range) {
    if (!sc.zero && sc.magnitude > 0) {
      out = sc.negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
      return Range::Overflow;
    }
    out = sc.negative ? T(-0.0) : T(0.0);
    return Range::Ok;
  }
  out = v;
  return Range::Ok;
}

// The strict reading: no blanks, and the number must fill the whole string. Empty or trailing text
// gives nullopt, and overflow throws.
template <typename T>
std::optional<T> ParseWhole(std::string_view s) {
  const Scanned sc = Scan(s, false);
  if (!sc.ok || sc.end != s.size()) return std::nullopt;
  T v{};
  if (Convert(sc, v) == Range::Overflow) throw OverflowError();
  return v;
}

template <typename I>
I ToInteger(double v) {
  const double r = RoundHalfEven(v);
  // Written as a negated range check so that NaN fails it and throws. CInt(2.5) is 2, while
  // CInt(32767.5) rounds to 32768 and throws.
  if (!(r >= static_cast<double>(std::numeric_limits<I>::min()) &&
        r <= static_cast<double>(std::numeric_limits<I>::max()))) {
    throw OverflowError();
  }
  return static_cast<I>(r);
}

}  // namespace

namespace {

// The last numbers turned into text, by what was asked: the graph asks for
// the same few readouts and labels on every partial redraw of a sweep, and
// the exact decimal expansion costs far more than looking them up. The
// texts depend on nothing but the number, the mask and the form.
class RecentTexts {
 public:
  // The form is part of the key, so Str and CStr of one value are cached apart.
  enum Form : std::uint8_t { kStr, kStrSingle, kCStr, kCStrSingle, kFormat, kFormatSingle };
  template <typename Make>
  std::string Get(Form form, double v, std::string_view mask, Make make) {
    std::uint64_t bits = 0;
    // Keying on the bit pattern makes 0.0 and −0.0 distinct entries and lets NaN match itself,
    // which == would not.
    std::memcpy(&bits, &v, sizeof bits);
    std::uint64_t h = bits ^ form;
    // Each mask character is folded in with a multiply, so masks that differ only in order land in
    // different slots.
    for (const char c : mask) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    // Every bit of the number into the low bits of the slot: whole numbers
    // differ only in their top bits.
    h ^= h >> 33, h *= 0xFF51AFD7ED558CCDull, h ^= h >> 33, h *= 0xC4CEB9FE1A85EC53ull, h ^= h >> 33;
    // The table has one entry per slot, so a new key in a used slot replaces the old text.
    Entry& e = entries_[h % kEntries];
    // The full key is compared, so two keys that hash to one slot never share a text.
    if (e.used && e.form == form && e.bits == bits && e.mask == mask) return e.text;
    e.text = make();
    e.used = true, e.form = form, e.bits = bits;
    e.mask.assign(mask.data(), mask.size());
    return e.text;
  }

 private:
  struct Entry {
    bool used = false;
    Form form = kStr;
    std::uint64_t bits = 0;
    std::string mask, text;
  };
  static constexpr std::size_t kEntries = 256;
  std::array<Entry, kEntries> entries_;
};

RecentTexts& Recent() {
  // Each thread has its own table, so Get needs no locking.
  thread_local RecentTexts recent;
  return recent;
}

}  // namespace

std::string Str(double v) {
  return Recent().Get(RecentTexts::kStr, v, {}, [v] {
    std::string s = StrOf(v, kDoubleDigits);
    // Non-negative results, NaN and "Inf" included, get a leading blank in place of the sign.
    return s[0] == '-' ? s : " " + s;
  });
}

std::string StrSingle(float v) {
  return Recent().Get(RecentTexts::kStrSingle, v, {}, [v] {
    std::string s = StrOf(v, kSingleDigits);
    return s[0] == '-' ? s : " " + s;
  });
}

std::string CStr(double v) {
  return Recent().Get(RecentTexts::kCStr, v, {}, [v] { return StrOf(v, kDoubleDigits); });
}
std::string CStrSingle(float v) {
  return Recent().Get(RecentTexts::kCStrSingle, v, {}, [v] { return StrOf(v, kSingleDigits); });
}

std::string Format(double v, std::string_view mask) {
  return Recent().Get(RecentTexts::kFormat, v, mask, [v, mask] { return FormatOf(v, mask, kDoubleDigits); });
}
std::string FormatSingle(float v, std::string_view mask) {
  return Recent().Get(RecentTexts::kFormatSingle, v, mask, [v, mask] { return FormatOf(v, mask, kSingleDigits); });
}

// Each printed number is followed by one blank.
std::string PrintNumber(double v) { return Str(v) + " "; }

PrintLine& PrintLine::Text(std::string_view text) {
  line_ += text;
  return *this;
}

PrintLine& PrintLine::Number(double v) {
  line_ += PrintNumber(v);
  return *this;
}

PrintLine& PrintLine::Zone() {
  // Pads to the next multiple of kZoneWidth, and always by at least one blank: a line already on a
  // boundary moves on a whole zone.
  line_.resize((line_.size() / kZoneWidth + 1) * kZoneWidth, ' ');
  return *this;
}

double Val(std::string_view s) {
  const Scanned sc = Scan(s, true);
  if (!sc.ok) return 0.0;
  double v = 0;
  // Trailing text is ignored, and anything that is not a number is 0.
  Convert(sc, v);  // overflow leaves +-infinity in v
  // Turns −0 into 0.
  return v == 0 ? 0.0 : v;
}

std::optional<double> ParseWholeNumber(std::string_view s) { return ParseWhole<double>(s); }
std::optional<float> ParseWholeNumberSingle(std::string_view s) { return ParseWhole<float>(s); }

std::int16_t CInt(double v) { return ToInteger<std::int16_t>(v); }
std::int32_t CLng(double v) { return ToInteger<std::int32_t>(v); }

double Int(double v) { return std::floor(v); }
double Fix(double v) { return std::trunc(v); }

float CSng(double v) {
  if (!std::isfinite(v)) return static_cast<float>(v);
  // Halfway between the largest Single and 2^128: from here on the nearest
  // Single would be infinity.
  constexpr double kOverflowFrom = 0x1.ffffffp127;
  const double a = std::fabs(v);
  if (a >= kOverflowFrom) throw OverflowError();
  // Magnitudes between FLT_MAX and the halfway point are set to the largest Single of the same
  // sign.
  if (a > FLT_MAX) return std::copysign(FLT_MAX, static_cast<float>(v > 0 ? 1 : -1));
  return static_cast<float>(v);
}

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and −2.5 gives −2.
double RoundHalfEven(double v) {
  if (!std::isfinite(v)) return v;
  // Work on the magnitude: a - floor(a) is exact for a >= 0, so the
  // comparison with one half is exact too.
  const double a = std::fabs(v);
  double r = 0;
  if (a < 4503599627370496.0) {
    // Below 2^52 the integer part fits a 64-bit integer exactly; this is the
    // path of every pixel coordinate, and much cheaper than floor and fmod.
    const auto i = static_cast<std::int64_t>(a);
    const double d = a - static_cast<double>(i);
    r = static_cast<double>(d > 0.5 || (d == 0.5 && (i & 1) != 0) ? i + 1 : i);
  } else {
    // From 2^52 up, every double is a whole number.
    r = a;  // already a whole number
  }
  // Results of zero come out as +0, so −0.4 gives 0.0.
  return r == 0 ? 0.0 : std::copysign(r, v);
}

}  // namespace qv
