#include "platform/quoted_records.h"

#include <cmath>
#include <optional>

#include "platform/legacy_format.h"
#include "platform/legacy_format_internal.h"

namespace qv {

namespace {

// Numbers are written in the system's layout (legacy_format.h), so that
// files look the same and stay readable by every generation of the file
// readers, but with the fewest digits that read back as exactly the same
// value rather than Str's 15 (7 for a Single). A calibration, its error terms
// and the measurement saved with it must survive a save and a load bit for
// bit; 15 digits would move the last bits of most doubles on every save. The
// exponent form starts at the same magnitudes as in Str (below 1E-4, and from
// 1E15 for a Double or 1E7 for a Single). A negative zero keeps its sign
// ("-0") for the same reason. Non-finite values are written NaN, Inf and
// -Inf, which the reader accepts, so that a save never fails half way.
template <typename T>
std::string RoundTripText(T v, int fixedDigits) {
  if (!std::isfinite(v)) return legacy_detail::NonFinite(v);
  return legacy_detail::LayoutNumber(legacy_detail::ShortestDecimalOf(std::fabs(v)), std::signbit(v),
                                     fixedDigits);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Values that are numbers without being digits: the logical literals (read
// into a number as -1 and 0) and the non-finite values the writer produces.
std::optional<double> SpecialValue(std::string_view t) {
  if (EqualsNoCase(t, "#TRUE#")) return -1.0;
  if (EqualsNoCase(t, "#FALSE#")) return 0.0;
  if (EqualsNoCase(t, "NaN")) return std::nan("");
  if (EqualsNoCase(t, "Inf") || EqualsNoCase(t, "+Inf")) return HUGE_VAL;
  if (EqualsNoCase(t, "-Inf")) return -HUGE_VAL;
  return std::nullopt;
}

template <typename T, typename Parse>
T NumberOf(const RecordField& f, Parse parse) {
  if (f.quoted) throw RecordError(RecordError::Kind::TypeMismatch);
  if (f.text.empty()) return T(0);
  if (auto special = SpecialValue(f.text)) return static_cast<T>(*special);
  std::optional<T> v;
  try {
    v = parse(f.text);
  } catch (const OverflowError&) {
    throw RecordError(RecordError::Kind::Overflow);
  }
  if (!v) throw RecordError(RecordError::Kind::TypeMismatch);
  return *v;
}

template <typename I, typename Convert>
I IntegerOf(double v, Convert convert) {
  try {
    return convert(v);
  } catch (const OverflowError&) {
    throw RecordError(RecordError::Kind::Overflow);
  }
}

const char* Describe(RecordError::Kind kind) {
  switch (kind) {
    case RecordError::Kind::EndOfFile:
      return "Input past end of file";
    case RecordError::Kind::TypeMismatch:
      return "Type mismatch";
    case RecordError::Kind::Overflow:
      return "Overflow";
  }
  return "Record error";
}

}  // namespace

// ---- writer ---------------------------------------------------------------

void RecordWriter::Separate() {
  if (inRecord_) out_ += ',';
  inRecord_ = true;
}

RecordWriter& RecordWriter::Text(std::string_view text) {
  Separate();
  out_ += '"';
  for (char c : text) {
    if (c == '"') {
      out_ += '\'';
    } else if (IsLineEnd(c)) {
      out_ += ' ';
    } else {
      out_ += c;
    }
  }
  out_ += '"';
  return *this;
}

RecordWriter& RecordWriter::Logical(bool value) {
  Separate();
  out_ += value ? "#TRUE#" : "#FALSE#";
  return *this;
}

RecordWriter& RecordWriter::Int(long long value) {
  Separate();
  out_ += std::to_string(value);
  return *this;
}

RecordWriter& RecordWriter::Single(float value) {
  Separate();
  out_ += RoundTripText(value, 7);
  return *this;
}

RecordWriter& RecordWriter::Double(double value) {
  Separate();
  out_ += RoundTripText(value, 15);
  return *this;
}

RecordWriter& RecordWriter::Number(double value) { return Double(value); }

RecordWriter& RecordWriter::EndRecord() {
  out_ += "\r\n";
  inRecord_ = false;
  return *this;
}

// ---- reader ---------------------------------------------------------------

RecordError::RecordError(Kind kind) : std::runtime_error(Describe(kind)), kind_(kind) {}

RecordReader::RecordReader(std::string data) : data_(std::move(data)) {}

bool RecordReader::AtEnd() const {
  for (std::size_t i = pos_; i < data_.size(); ++i) {
    if (!IsBlank(data_[i]) && !IsLineEnd(data_[i])) return false;
  }
  return true;
}

RecordField RecordReader::ReadField() {
  const std::size_t n = data_.size();
  while (pos_ < n && (IsBlank(data_[pos_]) || IsLineEnd(data_[pos_]))) ++pos_;
  if (pos_ >= n) throw RecordError(RecordError::Kind::EndOfFile);

  RecordField f;
  auto atSeparator = [&] { return data_[pos_] == ',' || IsLineEnd(data_[pos_]); };
  if (data_[pos_] == '"') {
    f.quoted = true;
    const std::size_t close = data_.find('"', pos_ + 1);
    if (close == std::string::npos) {
      // An unterminated text takes the rest of the file.
      f.text = data_.substr(pos_ + 1);
      pos_ = n;
      fieldEndedLine_ = true;
      return f;
    }
    f.text = data_.substr(pos_ + 1, close - pos_ - 1);
    pos_ = close + 1;
    // Anything between the closing quote and the separator is dropped.
    while (pos_ < n && !atSeparator()) ++pos_;
  } else {
    const std::size_t start = pos_;
    while (pos_ < n && !atSeparator()) ++pos_;
    std::size_t end = pos_;
    while (end > start && IsBlank(data_[end - 1])) --end;
    f.text = data_.substr(start, end - start);
  }
  fieldEndedLine_ = pos_ >= n || IsLineEnd(data_[pos_]);
  if (pos_ < n) {
    if (data_[pos_] == '\r' && pos_ + 1 < n && data_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  return f;
}

std::string RecordReader::ToText(const RecordField& f) { return f.text; }

double RecordReader::ToDouble(const RecordField& f) {
  return NumberOf<double>(f, [](std::string_view t) { return ParseWholeNumber(t); });
}

float RecordReader::ToSingle(const RecordField& f) {
  return NumberOf<float>(f, [](std::string_view t) { return ParseWholeNumberSingle(t); });
}

bool RecordReader::ToLogical(const RecordField& f) { return ToDouble(f) != 0; }

std::int16_t RecordReader::ToInt16(const RecordField& f) {
  return IntegerOf<std::int16_t>(ToDouble(f), CInt);
}

std::int32_t RecordReader::ToInt32(const RecordField& f) {
  return IntegerOf<std::int32_t>(ToDouble(f), CLng);
}

std::int16_t RecordReader::ToCheck(const RecordField& f) {
  return IntegerOf<std::int16_t>(Val(f.text), CInt);
}

std::string RecordReader::ReadText() { return ToText(ReadField()); }
bool RecordReader::ReadLogical() { return ToLogical(ReadField()); }
std::int16_t RecordReader::ReadInt16() { return ToInt16(ReadField()); }
std::int32_t RecordReader::ReadInt32() { return ToInt32(ReadField()); }
float RecordReader::ReadSingle() { return ToSingle(ReadField()); }
double RecordReader::ReadDouble() { return ToDouble(ReadField()); }
double RecordReader::ReadNumber() { return ToDouble(ReadField()); }
std::int16_t RecordReader::ReadCheck() { return ToCheck(ReadField()); }

}  // namespace qv
