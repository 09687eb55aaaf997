/*
 * Tests the Touchstone import on in-memory text. Covered are the option line, how data lines may
 * be laid out, the errors for what the table cannot hold, the magnitude/angle conversions,
 * renormalisation, and the splining of table columns into channel memories. The Read helper runs
 * ReadTouchstone and then ConvertTouchstone, as a load does. StoreTest adds StoreByLayout over a
 * three-point sweep at 1, 2 and 3 MHz and counts the redraws.
 */
#include "traces/touchstone_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

namespace qv {
namespace {

// A pi with more digits than kShortPi, so expected values do not share the code's rounding.
constexpr double kDeg = 3.14159265358979 / 180;

TouchstoneFile Read(const std::string& text, TouchstoneTable& t) {
  TouchstoneFile f = ReadTouchstone(text, t);
  ConvertTouchstone(f, t);
  return f;
}

TEST(TouchstoneRead, OptionLineSelectsUnitFormatAndResistance) {
  struct Case {
    const char* option;
    float multiplier;
    const char* format;
    double r;
  };
  // HZ is not among the known units and so gives a multiplier of 1, the same as plain hertz.
  const Case cases[] = {
      {"# GHZ S RI R 50", 1e9f, "RI", 50},   {"#  mhz s db r 75", 1e6f, "DB", 75},
      {"# KHz S MA R 300", 1000.0f, "MA", 300}, {"# MHZ S MA", 1e6f, "MA", 0},
      {"# HZ S MA R 50", 1.0f, "MA", 50},
  };
  for (const Case& k : cases) {
    TouchstoneTable t{};
    // The leading comment line holds a comma and must not stop the option line being found. The
    // data line at frequency 1 makes t[0][0] equal to the multiplier.
    const std::string text = std::string("! header, with a comma\r\n") + k.option + "\r\n1 0.5 0\r\n";
    const TouchstoneFile f = ReadTouchstone(text, t);
    EXPECT_EQ(f.multiplier, k.multiplier) << k.option;
    EXPECT_EQ(f.format, k.format) << k.option;
    EXPECT_EQ(f.resistance, k.r) << k.option;
    EXPECT_EQ(t[0][0], k.multiplier) << k.option;
  }
}

TEST(TouchstoneRead, RealImaginaryAt50OhmIsTakenAsIs) {
  TouchstoneTable t{};
  // At exactly 50 ohm, RI pairs are left unchanged, and two values per line make a one-port file.
  const TouchstoneFile f = Read("# GHZ S RI R 50\n1.5 0.25 -0.125\n2 0.5 0.75\n", t);
  EXPECT_EQ(f.last, 1);
  EXPECT_EQ(f.fileType, "1");
  EXPECT_FLOAT_EQ(t[0][0], 1.5e9f);
  EXPECT_FLOAT_EQ(t[0][1], 0.25f);
  EXPECT_FLOAT_EQ(t[0][2], -0.125f);
  EXPECT_FLOAT_EQ(t[1][2], 0.75f);
}

TEST(TouchstoneRead, DbAngleAt75OhmIsConvertedAndRenormalisedTo50) {
  TouchstoneTable t{};
  Read("# MHZ S DB R 75\n100 -6 30\n", t);
  // The reference is -6 dB at 30 degrees, built with std::polar.
  const std::complex<double> s = std::polar(std::pow(10.0, -6.0 / 20), 30 * kDeg);
  // One port seen by 75 ohm: its impedance, then seen by 50 ohm.
  const std::complex<double> z = 75.0 * (1.0 + s) / (1.0 - s);
  const std::complex<double> s50 = (z - 50.0) / (z + 50.0);
  // The tolerance allows for the table's single precision and the short pi of the conversion.
  EXPECT_NEAR(t[0][1], s50.real(), 2e-5);
  EXPECT_NEAR(t[0][2], s50.imag(), 2e-5);
}

TEST(TouchstoneRead, ResistanceOutsideRangeOrMissingIsNotRenormalised) {
  // 0.5 at 90 degrees converts to 0 + 0.5j. 300 and 5 ohm lie outside 10..200, and a missing R
  // gives 0, so the pair must come out without renormalisation.
  for (const char* option : {"# MHZ S MA R 300", "# MHZ S MA", "# MHZ S MA R 5"}) {
    TouchstoneTable t{};
    Read(std::string(option) + "\n100 0.5 90\n", t);
    EXPECT_NEAR(t[0][1], 0, 1e-6) << option;
    EXPECT_NEAR(t[0][2], 0.5, 1e-6) << option;
  }
}

TEST(TouchstoneRead, FallingFrequencyEndsTheData) {
  TouchstoneTable t{};
  const TouchstoneFile f =
      ReadTouchstone("# MHZ S RI R 50\n! c\n1 1 2 3 4 5 6 7 8\n2 1 2 3 4\n1.5 1 2\n3 1 2\n", t);
  EXPECT_EQ(f.last, 1);
  EXPECT_EQ(f.valueCount, 4);
  EXPECT_EQ(f.fileType, "21");
}

TEST(TouchstoneRead, PaddedAndTabSeparatedLinesReadAlike) {
  TouchstoneTable a{}, b{};
  // Padded columns with trailing blanks must give exactly the same row as tab-separated ones.
  const TouchstoneFile fa = ReadTouchstone("# MHZ S RI R 50\r\n3.0000        0.5           -0.25          \r\n", a);
  const TouchstoneFile fb = ReadTouchstone("# MHZ S RI R 50\r\n3.0\t0.5\t-0.25\r\n", b);
  for (const auto* f : {&fa, &fb}) {
    EXPECT_EQ(f->last, 0);
    EXPECT_EQ(f->valueCount, 2);
  }
  EXPECT_EQ(a[0], b[0]);
  EXPECT_FLOAT_EQ(a[0][2], -0.25f);
}

TEST(TouchstoneRead, CommentsEndALineAndDataLinesMayBeIndented) {
  struct Case {
    const char* name;
    const char* text;
    int last;
    int values;
  };
  // Without comment removal, the nine-value case would see ten fields and throw, and the last case
  // would take "# not an option line" after the comma as the option field.
  const Case cases[] = {
      {"trailing comment on data", "# MHZ S RI R 50\n1 0.5 0 ! two words\n2 0.25 0 !x\n", 1, 2},
      {"comment reaching nine values", "# MHZ S RI R 50\n1 1 2 3 4 5 6 7 8 ! a b\n", 0, 8},
      {"indented with blanks", "# MHZ S RI R 50\n   1 0.5 0\n  2 0.25 0\n", 1, 2},
      {"indented with a tab", "# MHZ S RI R 50\n\t1\t0.5\t0\n", 0, 2},
      {"comment after the option line", "# MHZ S RI R 50 ! ours\n1 0.5 0\n", 0, 2},
      {"comment holding a comma and #", "! made by us, # not an option line\n# MHZ S RI R 50\n1 0.5 0\n", 0,
       2},
  };
  for (const Case& c : cases) {
    TouchstoneTable t{};
    const TouchstoneFile f = ReadTouchstone(c.text, t);
    EXPECT_EQ(f.last, c.last) << c.name;
    EXPECT_EQ(f.valueCount, c.values) << c.name;
    EXPECT_EQ(f.multiplier, 1e6f) << c.name;
    EXPECT_EQ(f.resistance, 50) << c.name;
    EXPECT_FLOAT_EQ(t[0][0], 1e6f) << c.name;
    EXPECT_FLOAT_EQ(t[0][1], c.values == 8 ? 1.0f : 0.5f) << c.name;
  }
}

TEST(TouchstoneRead, FileWithoutDataLineIsAnError) {
  // The third text has an option line and no line end at all, and still no data.
  for (const char* text : {"# MHZ S RI R 50\n", "# MHZ S RI R 50\n! only a comment\n\n", "# GHZ S MA R 50"}) {
    TouchstoneTable t{};
    EXPECT_THROW(ReadTouchstone(text, t), TouchstoneError) << text;
  }
}

TEST(TouchstoneRead, FilesItCannotHoldAreErrors) {
  std::string many = "# MHZ S RI R 50\n";
  for (int i = 0; i < 1025; ++i) many += std::to_string(i + 1) + " 0 0\n";
  // The first case has no option line, the third has nine values on one line, and many holds 1025
  // data lines.
  const std::string cases[] = {
      "! no option line\n1 0 0\n",
      "# MHZ\n1 0 0\n",  // unit token not followed by a blank
      "# MHZ S RI R 50\n1 1 2 3 4 5 6 7 8 9\n",
      many,
  };
  for (const std::string& text : cases) {
    TouchstoneTable t{};
    EXPECT_THROW(ReadTouchstone(text, t), TouchstoneError) << text.substr(0, 30);
  }
  // As many points as the instrument sweeps are taken; one more is refused
  // as too many.
  std::string exact = "# MHZ S RI R 50\n";
  for (int i = 0; i < 1024; ++i) exact += std::to_string(i + 1) + " 0 0\n";
  TouchstoneTable t{};
  // Exactly 1024 lines fill rows 0..1023.
  EXPECT_EQ(ReadTouchstone(exact, t).last, 1023);
  try {
    ReadTouchstone(many, t);
    ADD_FAILURE() << "1025 points were taken";
  } catch (const TouchstoneError& e) {
    EXPECT_STREQ(e.what(), "Too many points (more than 1024)");
  }
}

TEST(TouchstoneRead, NumbersBeyondASingleAreErrors) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"frequency", "# HZ S RI R 50\n1e39 0 0\n"},
      {"frequency after the unit", "# GHZ S RI R 50\n1e30 0 0\n"},
      {"frequency beyond a Double", "# MHZ S RI R 50\n1e999 0 0\n"},
      {"value", "# MHZ S RI R 50\n1 0.5 -1e39\n"},
  };
  // 1e39 exceeds a float's largest value of about 3.4e38, and so does 1e30 GHz once multiplied to
  // 1e39 Hz. 1e999 does not fit a double at all.
  for (const auto& c : cases) {
    TouchstoneTable t{};
    EXPECT_THROW(ReadTouchstone(c.text, t), TouchstoneError) << c.name;
  }
  TouchstoneTable t{};
  // 1e29 GHz is 1e38 Hz, and both it and 3e38 fit a Single, so the row is taken.
  EXPECT_EQ(ReadTouchstone("# GHZ S RI R 50\n1e29 3e38 0\n", t).last, 0);
  EXPECT_FLOAT_EQ(t[0][1], 3e38f);
}

TEST(TouchstoneConvert, MagnitudeAngleMatchesPolarInEveryQuadrant) {
  // The angles include the quadrant borders 0, ±90 and ±180, so each fold branch is checked where
  // it meets the next.
  for (double angle : {0.0, 45.0, 90.0, 135.0, 180.0, -30.0, -90.0, -150.0, -180.0}) {
    double re = 0;
    float im = 0;
    MagAngleToReIm(2, angle, re, im);
    EXPECT_NEAR(re, 2 * std::cos(angle * kDeg), 1e-6) << angle;
    EXPECT_NEAR(im, 2 * std::sin(angle * kDeg), 1e-6) << angle;
    // 20 dB is magnitude 10, so re is compared with 10 cos.
    DbAngleToReIm(20, angle, re, im);
    EXPECT_NEAR(re, 10 * std::cos(angle * kDeg), 1e-5) << angle;
  }
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state->settings.NumPoints = 3;
    state->settings.StartFreq = 1e6;
    state->settings.FreqStep = 1e6;
  }
  // Parameters go to channels 1, 2, ... in the order given.
  void Show(const char* layout, std::initializer_list<const char*> params) {
    state->display.ChannelLayout = layout;
    int ch = 1;
    for (const char* p : params) state->display.Channels[ch++].Param = p;
  }
  std::unique_ptr<State> state = std::make_unique<State>();
  TouchstoneTable t{};
  int redraws = 0;
  void Load(const std::string& text) {
    const TouchstoneFile f = Read(text, t);
    StoreByLayout(*state, f, t, [this] { ++redraws; });
  }
};

TEST_F(StoreTest, EightValueFileFillsEveryParameterShownAndSplinesOntoSweep) {
  Show("all", {"S11", "S21", "S12", "S22"});
  // Each parameter's real part is constant at its channel number, and its imaginary part is the
  // channel number times the frequency in MHz. For example, S21 holds 2, 0 / 2, 4 / 2, 8 at 0, 2
  // and 4 MHz. At sweep point j, which lies at j MHz, the imaginary memory is therefore ch * j.
  Load("# MHZ S RI R 50\n0 1 0 2 0 3 0 4 0\n2 1 2 2 4 3 6 4 8\n4 1 4 2 8 3 12 4 16\n");
  for (int ch = 1; ch <= 4; ++ch) {
    const DisplayChannel& c = state->display.Channels[ch];
    ASSERT_TRUE(IsSet(c.MemoryStored)) << ch;
    EXPECT_EQ(c.MemParam, c.Param);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(c.MemVal[j], ch, 1e-5) << ch;
      EXPECT_NEAR(c.MemIm[j], ch * j, 1e-4) << ch << " " << j;  // linear data: the spline is exact
    }
  }
  // One redraw per stored channel.
  EXPECT_EQ(redraws, 4);
}

TEST_F(StoreTest, SixValueFileLoadsOnlyS11AndS21) {
  Show("all", {"S11", "S21", "S12", "S22"});
  // Six values give type "21", so S12 and S22 are not stored.
  Load("# MHZ S RI R 50\n1 1 0 2 0 3 0\n3 1 0 2 0 3 0\n");
  EXPECT_TRUE(IsSet(state->display.Channels[1].MemoryStored));
  EXPECT_TRUE(IsSet(state->display.Channels[2].MemoryStored));
  EXPECT_FALSE(IsSet(state->display.Channels[3].MemoryStored));
  EXPECT_FALSE(IsSet(state->display.Channels[4].MemoryStored));
}

TEST_F(StoreTest, LayoutThreeFourLeavesChannelOneAndOnePortSkipsS21) {
  Show("three-four", {"S11", "S11", "S11", "S21"});
  state->display.Channels[1].MemVal[1] = 7;
  // A one-port file under "three-four": channels 1 and 2 lie outside the layout, and channel 4's
  // S21 is absent from the file.
  Load("# MHZ S RI R 50\n1 0.5 0\n3 0.5 0\n");
  EXPECT_FALSE(IsSet(state->display.Channels[1].MemoryStored));
  EXPECT_EQ(state->display.Channels[1].MemVal[1], 7);
  EXPECT_TRUE(IsSet(state->display.Channels[3].MemoryStored));
  EXPECT_NEAR(state->display.Channels[3].MemVal[2], 0.5, 1e-6);
  EXPECT_FALSE(IsSet(state->display.Channels[4].MemoryStored));
}

TEST_F(StoreTest, SinglePointGivesZeroTraceThatCountsAsStored) {
  Show("one", {"S11"});
  state->display.Channels[1].MemVal[2] = 9;
  // With a single data point, the memory reads 0 at the sweep frequencies, yet the channel still
  // counts as stored.
  Load("# MHZ S RI R 50\n2 0.5 0.5\n");
  EXPECT_TRUE(IsSet(state->display.Channels[1].MemoryStored));
  EXPECT_TRUE(IsSet(state->display.MemoryValid));
  EXPECT_EQ(state->display.Channels[1].MemVal[2], 0);
}

}  // namespace
}  // namespace qv
