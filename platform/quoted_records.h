#pragma once

// The comma-separated quoted-record text format of the state file, cal kits
// and the other record files of the system.
//
//   text     "characters"  (no escape mechanism)
//   logical  #TRUE# / #FALSE#
//   integer  -12
//   number   .5  -.25  3000000  1E-06  2.5E-15
//
// Fields of one record are separated by ","; a record ends with CR LF.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qv {

class RecordWriter {
 public:
  // A double quote inside a text would end the field early and CR or LF
  // would split the record, so they are written as ' and a blank; any other
  // byte is written unchanged.
  RecordWriter& Text(std::string_view text);
  RecordWriter& Logical(bool value);
  RecordWriter& Int(long long value);
  RecordWriter& Single(float value);
  RecordWriter& Double(double value);
  RecordWriter& Number(double value);
  RecordWriter& EndRecord();

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void Separate();

  std::string out_;
  bool inRecord_ = false;
};

class RecordError : public std::runtime_error {
 public:
  enum class Kind { EndOfFile, TypeMismatch, Overflow };

  explicit RecordError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// One field as found in the file.
struct RecordField {
  std::string text;  // between the quotes, or the unquoted field without surrounding blanks
  bool quoted = false;
};

class RecordReader {
 public:
  explicit RecordReader(std::string data);

  // The next field. A comma or a line end closes an unquoted field; a quoted
  // field may contain commas and line ends. Line boundaries carry no meaning:
  // empty lines between fields are skipped. Throws EndOfFile when no field
  // is left.
  RecordField ReadField();

  std::string ReadText();
  bool ReadLogical();
  std::int16_t ReadInt16();
  std::int32_t ReadInt32();
  float ReadSingle();
  double ReadDouble();
  double ReadNumber();
  std::int16_t ReadCheck();

  // True when only blanks and line ends are left.
  bool AtEnd() const;

  // Whether the field read last was the last of its line (a line end or the
  // end of the data followed it, not a comma). Readers of files whose records
  // keep one line each check with it that a record ends where its layout does.
  bool FieldEndedLine() const { return fieldEndedLine_; }

  // Conversions of a field already read, for the places where the file
  // holds either a marker text or a value.
  //   numbers: an unquoted field that is exactly one number ("&H1F" and
  //   "D" exponents included), #TRUE# (-1) or #FALSE# (0), or NaN / Inf /
  //   -Inf; an empty unquoted field is 0. A quoted field or any other text
  //   is a TypeMismatch, a value beyond the type's range an Overflow.
  //   Integers round fractions half to even.
  static std::string ToText(const RecordField& f);
  static bool ToLogical(const RecordField& f);
  static std::int16_t ToInt16(const RecordField& f);
  static std::int32_t ToInt32(const RecordField& f);
  static float ToSingle(const RecordField& f);
  static double ToDouble(const RecordField& f);
  // A check box value: the leading number of the field, whatever follows
  // it, converted to a 16-bit integer.
  static std::int16_t ToCheck(const RecordField& f);

 private:
  std::string data_;
  std::size_t pos_ = 0;
  bool fieldEndedLine_ = true;
};

}  // namespace qv
