/*
 * Tests RecordWriter and RecordReader: the exact text laid out for records, texts and numbers,
 * bit-exact round trips of many doubles and singles, how the reader splits fields and reports line
 * ends, typed conversions and their errors, reading a marker field before its type is known, and
 * that randomly damaged files end in a RecordError rather than a hang. The writer's output is fed
 * straight to a reader, so each round trip checks both halves together.
 */
#include "platform/quoted_records.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

namespace qv {
namespace {

using Kind = RecordError::Kind;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(QuotedRecords, WriterLaysOutRecords) {
  RecordWriter w;
  w.Text("calfile02").EndRecord();
  // Number and Double write alike, integral doubles below 1E15 carry no exponent or decimal point,
  // and after EndRecord the next field starts without a comma.
  w.Int(101).Number(1000000).Int(1).Double(3000000).Double(3000000000.0).Double(29970000).EndRecord();
  w.Logical(true).EndRecord();
  w.Logical(false).EndRecord();
  // 0.5f loses its leading zero as ".5", and an empty text still writes its two quotes.
  w.Number(-10).Int(-3).Single(0.5f).Text("").EndRecord();
  EXPECT_EQ(w.str(),
            "\"calfile02\"\r\n"
            "101,1000000,1,3000000,3000000000,29970000\r\n"
            "#TRUE#\r\n"
            "#FALSE#\r\n"
            "-10,-3,.5,\"\"\r\n");
}

TEST(QuotedRecords, WriterKeepsTextsReadable) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"S11 Cal", "\"S11 Cal\""},         {"a,b", "\"a,b\""},  // commas are safe inside quotes
      {"5\xb5m \xb0", "\"5\xb5m \xb0\""},                      // Latin-1 bytes unchanged
      {"say \"hi\"", "\"say 'hi'\""},     {"two\r\nlines\n", "\"two  lines \""},
  };
  // The substitutions are one byte for one, so the text read back keeps its length:
  // "two\r\nlines\n" has 12 bytes and so has "two  lines ".
  for (const auto& c : cases) {
    RecordWriter w;
    w.Text(c.text);
    EXPECT_EQ(w.str(), c.written);
    RecordReader r(w.str());
    EXPECT_EQ(r.ReadText().size(), std::string(c.text).size()) << "the text keeps its length";
  }
}

TEST(QuotedRecords, NumbersTakeTheOldLayoutWithRoundTripDigits) {
  const struct {
    double value;
    const char* written;
  } doubles[] = {
      {0, "0"},
      {-0.0, "-0"},
      {0.5, ".5"},
      {-0.25, "-.25"},
      {0.1, ".1"},
      {0.1 + 0.2, ".30000000000000004"},
      {1.0 / 3, ".3333333333333333"},
      {3e6, "3000000"},
      {0.0001, ".0001"},
      {1e-6, "1E-06"},
      {2.5e-15, "2.5E-15"},
      {123456789012345, "123456789012345"},
      {1e15, "1E+15"},
      {1e22, "1E+22"},
      {DBL_MAX, "1.7976931348623157E+308"},
      {5e-324, "5E-324"},
      {kInf, "Inf"},
      {std::nan(""), "NaN"},
  };
  // The fewest round-trip digits are used, so 0.1 stays ".1" but 0.1 + 0.2 needs 17 digits;
  // exponents switch on at 1E15 and below 1E-4 and have at least two digits, as in "1E-06".
  for (const auto& c : doubles) {
    RecordWriter w;
    w.Double(c.value);
    EXPECT_EQ(w.str(), c.written) << c.value;
  }
  const struct {
    float value;
    const char* written;
  } singles[] = {
      {0.1f, ".1"},
      {29.97f, "29.97"},
      {-10.5f, "-10.5"},
      {3e6f, "3000000"},
      {16777216.f, "1.6777216E+07"},
      {1e7f, "1E+07"},
      {-1.5e-5f, "-1.5E-05"},
      {FLT_MAX, "3.4028235E+38"},
      {std::numeric_limits<float>::denorm_min(), "1E-45"},
  };
  // A Single switches to exponent form from 1E7, so 16777216 is written "1.6777216E+07" while
  // 3000000 stays plain.
  for (const auto& c : singles) {
    RecordWriter w;
    w.Single(c.value);
    EXPECT_EQ(w.str(), c.written) << c.value;
  }
}

// A saved calibration must load bit for bit.
TEST(QuotedRecords, EveryValueSurvivesWriteAndRead) {
  // The fixed seed makes the run repeatable; each of the 20000 rounds adds a double and a float
  // made from random bits, plus a double of ordinary size built from a mantissa below 1000000007
  // and an exponent from -60 to 19.
  std::mt19937_64 random(20240614);
  std::vector<double> doubles = {
      0.0, -0.0, DBL_MAX, -DBL_MAX,           DBL_MIN,           5e-324, 1e15, 1e-5,
      0.1, kInf, -kInf,   123456789012345.67, 9007199254740993.0};
  std::vector<float> singles = {0.0f, -0.0f, FLT_MAX, FLT_MIN, 1e-45f, 1e7f, 0.1f, 29.97f, 16777217.0f};
  for (int i = 0; i < 20000; ++i) {
    const auto bits = random();
    const double d = std::bit_cast<double>(bits);
    // NaN is left out of the bitwise checks because any NaN is written as "NaN" and reads back as
    // std::nan(""), whatever its bits were; it is checked separately at the end.
    if (!std::isnan(d)) doubles.push_back(d);
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32));
    if (!std::isnan(f)) singles.push_back(f);
    // ordinary magnitudes too, not only the extreme exponents random bits favour
    doubles.push_back(std::ldexp(static_cast<double>(bits % 1000000007), static_cast<int>(bits % 80) - 60));
  }

  RecordWriter w;
  for (std::size_t i = 0; i < doubles.size(); ++i) {
    w.Double(doubles[i]);
    // Records close after every sixth double, so record ends fall inside the list; the typed reads
    // take no notice of line boundaries.
    if (i % 6 == 5) w.EndRecord();
  }
  w.EndRecord();
  for (float f : singles) w.Single(f).EndRecord();
  w.Double(std::nan("")).Single(std::nanf("")).EndRecord();

  RecordReader r(w.take());
  for (double d : doubles) {
    const double back = r.ReadDouble();
    // Comparing bits, not values, tells -0.0 from 0.0 and catches a change in the last bit.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(d)) << d;
  }
  for (float f : singles) {
    const float back = r.ReadSingle();
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(f)) << f;
  }
  EXPECT_TRUE(std::isnan(r.ReadNumber()));
  EXPECT_TRUE(std::isnan(r.ReadSingle()));
  // Only the final CR LF is left, which AtEnd counts as the end.
  EXPECT_TRUE(r.AtEnd());
}

TEST(QuotedRecords, ReaderSplitsFields) {
  // `ends`: per field, whether it was the last of its line.
  const struct {
    const char* file;
    std::vector<RecordField> fields;
    const char* ends;
  } cases[] = {
      {"\"a,b\",1\r\n", {{"a,b", true}, {"1", false}}, "01"},
      {"  12  ,  \"x\"  ,#TRUE#\r\n", {{"12", false}, {"x", true}, {"#TRUE#", false}}, "001"},
      {"1\n2\r3\r\n4", {{"1", false}, {"2", false}, {"3", false}, {"4", false}}, "1111"},
      {"1,,3", {{"1", false}, {"", false}, {"3", false}}, "001"},
      {"1, ,3", {{"1", false}, {"", false}, {"3", false}}, "001"},
      {"1,\r\n\r\n\r\n2\r\n", {{"1", false}, {"2", false}}, "01"},
      {"a b\t,c", {{"a b", false}, {"c", false}}, "01"},
      {"\"\",\"multi\r\nline\",5", {{"", true}, {"multi\r\nline", true}, {"5", false}}, "001"},
      {"\"a\"junk,2", {{"a", true}, {"2", false}}, "01"},
      {"\"a\"junk\r\n2", {{"a", true}, {"2", false}}, "11"},
      {"\"unterminated,3\r\n", {{"unterminated,3\r\n", true}}, "1"},
      {"", {}, ""},
      {" \t\r\n\r\n ", {}, ""},
  };
  // In each case a blank-only tail ends the data, a lone CR or LF ends a line just as CR LF does,
  // and junk after a closing quote is dropped with the field still quoted.
  for (const auto& c : cases) {
    RecordReader r(c.file);
    for (size_t i = 0; i < c.fields.size(); ++i) {
      const RecordField& expected = c.fields[i];
      ASSERT_FALSE(r.AtEnd()) << c.file;
      const RecordField f = r.ReadField();
      EXPECT_EQ(f.text, expected.text) << c.file;
      EXPECT_EQ(f.quoted, expected.quoted) << c.file;
      // ends holds one digit per field: '1' where a line end or the end of the data followed the
      // field, '0' where a comma did.
      EXPECT_EQ(r.FieldEndedLine(), c.ends[i] == '1') << c.file << " field " << i;
    }
    EXPECT_TRUE(r.AtEnd()) << c.file;
    // Past the last field, even of an empty or blank-only file, ReadField must throw EndOfFile.
    try {
      r.ReadField();
      ADD_FAILURE() << "field after the end of " << c.file;
    } catch (const RecordError& e) {
      EXPECT_EQ(e.kind(), Kind::EndOfFile);
    }
  }
}

enum class Read { Double, Single, Int16, Int32, Logical, Check };

// Every kind is returned as a double so that one table can hold them all; a logical becomes 1 or
// 0.
double ReadAs(RecordReader& r, Read kind) {
  switch (kind) {
    case Read::Double:
      return r.ReadDouble();
    case Read::Single:
      return r.ReadSingle();
    case Read::Int16:
      return r.ReadInt16();
    case Read::Int32:
      return r.ReadInt32();
    case Read::Logical:
      return r.ReadLogical() ? 1 : 0;
    case Read::Check:
      return r.ReadCheck();
  }
  return 0;
}

TEST(QuotedRecords, TypedReads) {
  // Integers round half to even, so 77.5 gives 78 and 152.5 gives 152; 1E-400 underflows to 0
  // while 1E400 overflows; a quoted field is a TypeMismatch for every numeric read except Check,
  // which takes the leading number of the text and gives 0 when there is none.
  const struct {
    const char* file;
    Read kind;
    std::optional<double> value;  // none: the error below
    Kind error;
  } cases[] = {
      {"1.5", Read::Double, 1.5, {}},
      {" -.25 ", Read::Double, -0.25, {}},
      {"1E-06", Read::Double, 1e-6, {}},
      {"1D3", Read::Double, 1000, {}},
      {"+5", Read::Double, 5, {}},
      {"&H1F", Read::Double, 31, {}},
      {",", Read::Double, 0, {}},  // an empty field is 0
      {"#TRUE#", Read::Double, -1, {}},
      {"#FALSE#", Read::Double, 0, {}},
      {"-Inf", Read::Double, -kInf, {}},
      {"1E-400", Read::Double, 0, {}},
      {"\"1.5\"", Read::Double, {}, Kind::TypeMismatch},
      {"abc", Read::Double, {}, Kind::TypeMismatch},
      {"1.5x", Read::Double, {}, Kind::TypeMismatch},
      {"1 2", Read::Double, {}, Kind::TypeMismatch},
      {"1E", Read::Double, {}, Kind::TypeMismatch},
      {"-", Read::Double, {}, Kind::TypeMismatch},
      {"1E400", Read::Double, {}, Kind::Overflow},
      {"", Read::Double, {}, Kind::EndOfFile},
      {"\r\n", Read::Double, {}, Kind::EndOfFile},

      {"0.1", Read::Single, 0.1f, {}},
      {"3.4028235E+38", Read::Single, FLT_MAX, {}},
      {"1E-50", Read::Single, 0, {}},
      {"1E39", Read::Single, {}, Kind::Overflow},
      {"\"0\"", Read::Single, {}, Kind::TypeMismatch},

      {"77.5", Read::Int16, 78, {}},
      {"152.5", Read::Int16, 152, {}},
      {"-32768", Read::Int16, -32768, {}},
      {"32767", Read::Int16, 32767, {}},
      {"#TRUE#", Read::Int16, -1, {}},
      {"32768", Read::Int16, {}, Kind::Overflow},
      {"-32769", Read::Int16, {}, Kind::Overflow},
      {"NaN", Read::Int16, {}, Kind::Overflow},
      {"1E400", Read::Int16, {}, Kind::Overflow},
      {"\"5\"", Read::Int16, {}, Kind::TypeMismatch},
      {"2147483647", Read::Int32, 2147483647, {}},
      {"-2147483648", Read::Int32, -2147483648.0, {}},
      {"2147483648", Read::Int32, {}, Kind::Overflow},

      {"#TRUE#", Read::Logical, 1, {}},
      {"#true#", Read::Logical, 1, {}},
      {"#FALSE#", Read::Logical, 0, {}},
      {"-1", Read::Logical, 1, {}},
      {"2", Read::Logical, 1, {}},
      {"0", Read::Logical, 0, {}},
      {"\"#TRUE#\"", Read::Logical, {}, Kind::TypeMismatch},
      {"yes", Read::Logical, {}, Kind::TypeMismatch},

      {"1", Read::Check, 1, {}},
      {"2", Read::Check, 2, {}},
      {"1 (checked)", Read::Check, 1, {}},  // only the leading number counts
      {"\"1\"", Read::Check, 1, {}},
      {"x", Read::Check, 0, {}},
      {"70000", Read::Check, {}, Kind::Overflow},
  };
  for (const auto& c : cases) {
    RecordReader r(c.file);
    // Cases with a value must read it exactly; the others must throw a RecordError of the listed
    // kind, and a successful read counts as a failure.
    if (c.value) {
      EXPECT_EQ(ReadAs(r, c.kind), *c.value) << c.file;
      continue;
    }
    try {
      const double v = ReadAs(r, c.kind);
      ADD_FAILURE() << c.file << " read as " << v;
    } catch (const RecordError& e) {
      EXPECT_EQ(e.kind(), c.error) << c.file;
    }
  }
}

TEST(QuotedRecords, MarkerFieldsCanBeReadBeforeTheirType) {
  // A newer file holds a value where an older one ends with "EOF".
  RecordReader r("\"EOF\"\r\n#TRUE#\r\n");
  // ReadField lets the caller look at the field first and only then choose ToText or ToLogical, so
  // one position can hold either the marker or a value.
  RecordField f = r.ReadField();
  EXPECT_EQ(RecordReader::ToText(f), "EOF");
  f = r.ReadField();
  EXPECT_NE(f.text, "EOF");
  EXPECT_TRUE(RecordReader::ToLogical(f));
}

// Damaged files must end in a RecordError, never in a crash or a hang: every
// field read consumes at least one byte.
TEST(QuotedRecords, DamagedFilesFailCleanly) {
  RecordWriter w;
  w.Text("calfile02").EndRecord();
  w.Int(101).Number(1000000).Int(1).Double(3e6).Double(3e9).Double(29970000).EndRecord();
  w.Logical(true).Text("12 Term Cal").Single(-10.5f).Double(1.5e-15).EndRecord();
  const std::string original = w.str();
  // Replacement and inserted bytes come from characters that matter to the parser: quotes,
  // separators, line ends, blanks and the pieces of numbers.
  const char alphabet[] = "\",\r\n #&HE.-+019Da";

  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string file = original;
    // One to six edits per round, each replacing or inserting a byte, erasing one to four bytes,
    // or cutting the file off at the chosen position.
    const int edits = 1 + static_cast<int>(random() % 6);
    // Editing stops once the file is empty, since the position is taken modulo its size.
    for (int e = 0; e < edits && !file.empty(); ++e) {
      const std::size_t at = random() % file.size();
      switch (random() % 4) {
        case 0:
          file[at] = alphabet[random() % (sizeof alphabet - 1)];
          break;
        case 1:
          file.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
          break;
        case 2:
          file.erase(at, 1 + random() % 4);
          break;
        case 3:
          file.resize(at);
          break;
      }
    }
    RecordReader r(file);
    std::size_t reads = 0;
    for (;;) {
      // Each read consumes at least one byte, so more reads than the file has bytes, plus the
      // final one that hits the end, means the reader made no progress.
      ASSERT_LE(reads, file.size() + 1) << "no progress on: " << file;
      ++reads;
      try {
        // Text reads are mixed with random typed reads; TypeMismatch and Overflow are caught and
        // reading goes on, and only EndOfFile ends the loop.
        if (random() % 3 == 0) {
          r.ReadText();
        } else {
          ReadAs(r, static_cast<Read>(random() % 6));
        }
      } catch (const RecordError& e) {
        if (e.kind() == Kind::EndOfFile) break;
      }
    }
    // Once EndOfFile has been thrown, only blanks and line ends may be left.
    EXPECT_TRUE(r.AtEnd());
  }
}

}  // namespace
}  // namespace qv
