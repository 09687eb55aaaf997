#include "automation/variant.h"

#include <cmath>

#include "platform/ascii_text.h"
#include "platform/legacy_format.h"

namespace quorlink2 {

// Any number without a case, kInternalError included, gets "Internal error".
std::string ErrorText(int number) {
  switch (number) {
    case kOverflow: return "Overflow";
    case kSubscriptOutOfRange: return "Subscript out of range";
    case kTypeMismatch: return "Type mismatch";
    case kDivisionByZero: return "Division by zero";
    case kNoSuchMember: return "Object doesn't support this property or method";
    case kWrongArgumentCount: return "Wrong number of arguments or invalid property assignment";
    case kWrongThread: return "Object called from a thread other than the one that created it";
    default: break;
  }
  return "Internal error";
}

namespace {

[[noreturn]] void Fail(int number) { throw AutomationError(number, ErrorText(number)); }

// A number or truth value given as text may carry blanks and tabs around it.
std::string Trimmed(const std::string& s) { return qv::Trim(s, " \t"); }

double NumberFromText(const std::string& text) {
  try {
    const auto v = qv::ParseWholeNumber(Trimmed(text));
    // No parsed value means the text holds no number, which is a type mismatch.
    if (!v) Fail(kTypeMismatch);
    return *v;
  } catch (const qv::OverflowError&) {
    Fail(kOverflow);
  }
}

// Adds the 0 the general text needs: ".5" becomes "0.5" and "-.5" becomes "-0.5"; other text is
// returned unchanged.
std::string WithLeadingZero(std::string s) {
  if (!s.empty() && s[0] == '.') return "0" + s;
  if (s.size() > 1 && s[0] == '-' && s[1] == '.') return "-0" + s.substr(1);
  return s;
}

}  // namespace

std::string GeneralText(double v) { return WithLeadingZero(qv::CStr(v)); }
std::string GeneralTextSingle(float v) { return WithLeadingZero(qv::CStrSingle(v)); }

double Variant::ToDouble() const {
  switch (type_) {
    // Empty converts to 0. A Boolean true is stored as -1, so it converts to -1.
    case Type::Empty: return 0;
    case Type::Integer:
    case Type::Long:
    case Type::Boolean: return integer_;
    case Type::Single:
    case Type::Double: return number_;
    case Type::Text: return NumberFromText(text_);
  }
  return 0;
}

std::int16_t Variant::ToInteger() const {
  try {
    return qv::CInt(ToDouble());
  } catch (const qv::OverflowError&) {
    Fail(kOverflow);
  }
}

float Variant::ToSingle() const {
  try {
    return qv::CSng(ToDouble());
  } catch (const qv::OverflowError&) {
    Fail(kOverflow);
  }
}

// Text reading TRUE or FALSE in any case, after trimming, is a flag; any other text must parse as
// a number, and nonzero means true.
bool Variant::ToBool() const {
  if (type_ == Type::Text) {
    const std::string t = qv::Upper(Trimmed(text_));
    if (t == "TRUE") return true;
    if (t == "FALSE") return false;
  }
  return ToDouble() != 0;
}

std::string Variant::ToText() const {
  switch (type_) {
    case Type::Empty: return {};
    case Type::Integer:
    case Type::Long: return std::to_string(integer_);
    case Type::Single: return GeneralTextSingle(static_cast<float>(number_));
    case Type::Double: return GeneralText(number_);
    // integer_ is -1 for true, so any nonzero value gives "True".
    case Type::Boolean: return integer_ ? "True" : "False";
    case Type::Text: return text_;
  }
  return {};
}

}  // namespace quorlink2
