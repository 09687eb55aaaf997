// The ".bak" image text: its layout, the checksum rule and what the reader
// accepts and refuses.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tools/eeprom_service.h"

namespace qv {
namespace {

// Bytes 0 to 32766 get (i*7 + i/256) & 255; for example, i = 300 gives 2101 & 255 = 53. The last
// byte is set to the sum modulo 256, so the image passes the checksum.
EepromImage Pattern() {
  EepromImage image(kEepromSize);
  for (int i = 0; i < kEepromSize - 1; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 255);
  unsigned sum = 0;
  for (int i = 0; i < kEepromSize - 1; ++i) sum += image[i];
  image.back() = static_cast<std::uint8_t>(sum % 256);
  return image;
}

// After two bytes are changed, the last byte is computed again before the checks, and raising it
// by one afterwards must fail them.
TEST(EepromImageText, LayoutChecksumAndRoundTrip) {
  EepromImage image = Pattern();
  image[0] = 12;
  image[1] = 0;
  unsigned sum = 0;
  for (int i = 0; i < kEepromSize - 1; ++i) sum += image[i];
  image.back() = static_cast<std::uint8_t>(sum % 256);
  EXPECT_EQ(EepromChecksum(image), static_cast<int>(sum % 256));
  EXPECT_TRUE(EepromChecksumOk(image));

  const std::string text = EepromImageText(image);
  // Only the first nine characters are checked: the print form of 12 and 0, then the first digit
  // of the third value.
  EXPECT_EQ(text.substr(0, 9), " 12  0  " + std::to_string(image[2]).substr(0, 1));
  // 4096 lines, each of eight numbers ending CR LF.
  std::size_t lines = 0;
  // Each CR LF pair is counted once by stepping past both characters.
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 4096u);
  EXPECT_EQ(ParseEepromImageText(text), image);

  image.back() = static_cast<std::uint8_t>(image.back() + 1);
  EXPECT_FALSE(EepromChecksumOk(image));
}

TEST(EepromImageText, ReaderAcceptsBlanksCommasAndLineEndsButNothingElse) {
  const EepromImage image = Pattern();
  std::string commas, columns;
  // commas holds the values with no trailing comma, and columns holds one value per line.
  for (int i = 0; i < kEepromSize; ++i) {
    commas += (i ? "," : "") + std::to_string(image[i]);
    columns += std::to_string(image[i]) + "\n";
  }
  EXPECT_EQ(ParseEepromImageText(commas), image);
  EXPECT_EQ(ParseEepromImageText(columns), image);
  std::string rest;
  for (int i = 3; i < kEepromSize; ++i) rest += "," + std::to_string(image[i]);
  // The first three values use three different separators; the rest continue from index 3 with
  // commas.
  const std::optional<EepromImage> mixed = ParseEepromImageText(" 1 , 2\t3\r\n" + rest);
  ASSERT_TRUE(mixed);
  EXPECT_EQ((*mixed)[0], 1);
  EXPECT_EQ((*mixed)[2], 3);
  EXPECT_EQ((*mixed)[3], image[3]);
  // Text after the 32768th value is ignored.
  EXPECT_EQ(ParseEepromImageText(commas + ",trailing text"), image);

  struct Case {
    const char* name;
    std::string text;
  };
  // Each bad entry is placed in front of a full, valid list, so only that entry can be the cause
  // of the refusal. "one short" drops the last value by cutting at the final comma.
  const Case bad[] = {{"empty", ""},
                      {"one short", commas.substr(0, commas.rfind(','))},
                      {"above 255", "256," + commas},
                      {"negative", "-1," + commas},
                      {"fraction", "1.5," + commas},
                      {"letters", "a," + commas},
                      {"empty field", "1,,2," + commas},
                      {"leading comma", "," + commas}};
  for (const Case& c : bad) EXPECT_EQ(ParseEepromImageText(c.text), std::nullopt) << c.name;
}

}  // namespace
}  // namespace qv
