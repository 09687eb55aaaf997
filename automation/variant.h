#pragma once
// Arguments of the automation members arrive as variants: a client may pass
// a number as text or a text as a number, and the member converts it to the
// type it needs by the rules below. A conversion that fails is an
// automation error (number and text) that ends the call, unless the member
// traps it and answers "Error".

#include <cstdint>
#include <stdexcept>
#include <string>

#if defined(QUORLINK2_BUILDING)
#define QUORLINK2_API __attribute__((visibility("default")))
#else
#define QUORLINK2_API
#endif

namespace quorlink2 {

// The automation error numbers a member can end with; clients test for
// these numbers.
enum ErrorNumber : int {
  kOverflow = 6,
  kSubscriptOutOfRange = 9,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
  kInternalError = 51,
  kWrongThread = 99,  // an object called from a thread other than its own
  kNoSuchMember = 438,
  kWrongArgumentCount = 450,
};

// A failed call: the member did not answer with a status text.
class QUORLINK2_API AutomationError : public std::runtime_error {
 public:
  AutomationError(int number, const std::string& text) : std::runtime_error(text), number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// Text of an error number ("Type mismatch", "Overflow", ...).
QUORLINK2_API std::string ErrorText(int number);

class QUORLINK2_API Variant {
 public:
  enum class Type { Empty, Integer, Long, Single, Double, Boolean, Text };

  Variant() = default;
  Variant(std::int16_t v) : type_(Type::Integer), integer_(v) {}
  Variant(std::int32_t v) : type_(Type::Long), integer_(v) {}
  Variant(float v) : type_(Type::Single), number_(v) {}
  Variant(double v) : type_(Type::Double), number_(v) {}
  Variant(bool v) : type_(Type::Boolean), integer_(v ? -1 : 0) {}
  Variant(const char* v) : type_(Type::Text), text_(v ? v : "") {}
  Variant(std::string v) : type_(Type::Text), text_(std::move(v)) {}

  Type type() const { return type_; }

  // Conversions with the automation rules; throw AutomationError with
  // kTypeMismatch (text that is not a number or flag) or kOverflow (out of
  // the type's range). Text may carry leading and trailing blanks.
  std::int16_t ToInteger() const;  // rounds halves to even
  float ToSingle() const;
  double ToDouble() const;
  bool ToBool() const;             // numbers: not 0; text: True, False or a number
  std::string ToText() const;      // numbers in the general number text

 private:
  Type type_ = Type::Empty;
  std::int32_t integer_ = 0;
  double number_ = 0;
  std::string text_;
};

// The general number text of the library's replies: no leading blank, a 0
// before the point, 15 (Double) or 7 (Single) significant digits, exponent
// form ("1.5E-05") below 1E-4 or from the digit limit up.
QUORLINK2_API std::string GeneralText(double v);
QUORLINK2_API std::string GeneralTextSingle(float v);

}  // namespace quorlink2
