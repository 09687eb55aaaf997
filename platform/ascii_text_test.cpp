// Keyword upper-casing, comparison and trimming change ASCII letters and
// blanks only, so a file name or label with Latin-1 letters keeps its bytes.
#include "platform/ascii_text.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(AsciiText, OnlyAsciiLettersChangeCase) {
  struct Case {
    std::string text, upper;
  };
  const Case cases[] = {
      {"", ""},
      {"logmag", "LOGMAG"},
      {"DLLVer", "DLLVER"},
      {"s11+s21 #true# 1e-06", "S11+S21 #TRUE# 1E-06"},
      {"[a`z{]", "[A`Z{]"},                          // the neighbours of "a" and "z" stay
      {"caf\xE9 \xB5m \xFF", "CAF\xE9 \xB5M \xFF"},  // Latin-1 bytes stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Upper(c.text), c.upper) << c.text;
    EXPECT_TRUE(SameIgnoringCase(c.text, c.upper)) << c.text;
  }
  EXPECT_FALSE(SameIgnoringCase("caf\xE9", "CAF\xC9"));
  EXPECT_FALSE(SameIgnoringCase("True", "Tru"));
  EXPECT_FALSE(SameIgnoringCase("Tru", "True"));
  EXPECT_FALSE(SameIgnoringCase("#TRUE#", "#TRUF#"));
}

TEST(AsciiText, TrimRemovesTheGivenBlanksAtBothEndsOnly) {
  struct Case {
    std::string text, blanks, trimmed;
  };
  const Case cases[] = {
      {"", " ", ""},
      {"   ", " ", ""},
      {"  *.png ", " ", "*.png"},
      {"a b", " ", "a b"},
      {"\t 12 \t", " ", "\t 12 \t"},
      {"\t 12 \t", " \t", "12"},
      {" \t\t ", " \t", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Trim(c.text, c.blanks), c.trimmed) << "[" << c.text << "]";
}

}  // namespace
}  // namespace qv
