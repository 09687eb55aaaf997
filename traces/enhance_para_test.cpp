/*
 * Tests drive the enhancement window through one shared State and its ProgramForms: each test sets
 * state fields and control values, presses Apply or a button, then checks settings, measurement
 * arrays, control texts and the scripted dialog log. EnhanceTest fixes a 101-point sweep at 50 ohm
 * with a sweep marked running and channel 1 active on S11. EmbeddingTest adds a temporary
 * directory whose network files are handed to the file dialog as scripted answers. Renorm and
 * RenormTwoPort compute impedance conversions on their own, so expected values do not come from
 * the code under test. The free tests call the file reader, spline and reinterpolation functions
 * directly.
 */
#include "traces/enhance_para.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cfloat>
#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "calibration/calibration_window.h"
#include "forms/notices.h"
#include "link/complex_math.h"
#include "link/deembed.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/atomic_file.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "traces/embedding_files.h"

namespace qv {
namespace {

// One port seen by z0, then by zref.
std::complex<double> Renorm(std::complex<double> s, double z0, double zref) {
  // Reflection to impedance at z0. Example: s = 0.2 with z0 = 50 gives z = 50 * 1.2 / 0.8 = 75,
  // which maps to 0 at zref = 75 and to (75 - 100) / 175 = -0.142857 at zref = 100.
  const std::complex<double> z = z0 * (1.0 + s) / (1.0 - s);
  return (z - zref) / (z + zref);
}

// A two-port, [S11 S12; S21 S22], seen by z0, then by zref, through its
// impedance matrix: Z = z0 (I + S)(I - S)^-1, then S = (Z - zref)(Z + zref)^-1.
struct TwoByTwo {
  // Entries in row order: p12 is row 1, column 2.
  std::complex<double> p11, p12, p21, p22;
};
TwoByTwo RenormTwoPort(const TwoByTwo& s, double z0, double zref) {
  using C = std::complex<double>;
  // Plain 2x2 product, row of x by column of y.
  const auto mul = [](const TwoByTwo& x, const TwoByTwo& y) {
    return TwoByTwo{x.p11 * y.p11 + x.p12 * y.p21, x.p11 * y.p12 + x.p12 * y.p22, x.p21 * y.p11 + x.p22 * y.p21,
                    x.p21 * y.p12 + x.p22 * y.p22};
  };
  // Adjugate over determinant; it is an inverse only while det is not zero.
  const auto inv = [](const TwoByTwo& x) {
    const C det = x.p11 * x.p22 - x.p12 * x.p21;
    return TwoByTwo{x.p22 / det, -x.p12 / det, -x.p21 / det, x.p11 / det};
  };
  // d I + k x
  const auto plus = [](double d, double k, const TwoByTwo& x) {
    // With d = z0, k = z0 this is z0 (I + S); with d = 1, k = -1 it is I - S.
    return TwoByTwo{d + k * x.p11, k * x.p12, k * x.p21, d + k * x.p22};
  };
  // Z = z0 (I + S)(I - S)^-1.
  const TwoByTwo z = mul(plus(z0, z0, s), inv(plus(1, -1, s)));
  // S' = (Z - zref I)(Z + zref I)^-1, the same mapping as Renorm applied to the whole matrix.
  return mul(plus(-zref, 1, z), inv(plus(zref, 1, z)));
}

// Each test starts from a fresh State, so nothing carries over between tests.
class EnhanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    // Sweep points run from 3 MHz to 303 MHz, 3 MHz apart.
    state->settings.NumPoints = 101;
    state->settings.StartFreq = 3e6;
    state->settings.FreqStep = 3e6;
    state->settings.SystemZ0 = 50;
    state->run.SweepIdle = kFalse;  // a sweep runs: instrument settings are only flagged
    // All four channels show S11 and only channel 1 is active, so Apply and Auto Ref act on S11
    // unless a test changes this.
    for (int ch = 1; ch <= 4; ++ch) state->display.Channels[ch].Param = "S11";
    state->display.Channels[1].IsActive = kTrue;
  }
  EnhancePara& en() { return forms.enhancePara(); }
  void Apply() { en().ApplyEnhance->Press(); }
  // state is declared before forms, so it exists when forms is built from *state; reordering these
  // members would pass a reference to an unbuilt State.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  // Records every message and dialog shown into log and answers file dialogs from textAnswers in
  // order; a std::nullopt answer cancels.
  ScopedScriptedDialogs dialogs;
};

TEST_F(EnhanceTest, EntriesAreLimitedAndShownBack) {
  struct Case {
    const char* averages;
    int wanted;
    const char* smoothing;
    int percent;
    int points;
    const char* aperture;
  };
  // Averages clamp to 0..255, and halves round to even: 7.5 gives 8 but 6.5 gives 6. Smoothing
  // clamps to 0..10 percent and drops fractions (2.9 gives 2). Text that is no number gives 0. The
  // expected apertures are odd and at least 1: 10 percent of 101 points shows 9, 2 percent of 201
  // shows 3.
  const Case cases[] = {
      {"300", 255, "12", 10, 101, "9"}, {"7.5", 8, "-3", 0, 51, "1"}, {"6.5", 6, "2.9", 2, 201, "3"},
      {"0", 0, "5", 5, 101, "5"},       {"abc", 0, "1", 1, 51, "1"},  {"1e9", 255, "1e9", 10, 101, "9"},
  };
  for (const Case& c : cases) {
    // The point count changes per case because the aperture shown depends on it.
    state->settings.NumPoints = static_cast<std::int16_t>(c.points);
    en().InputAverages->SetText(c.averages);
    en().InputSmoothing->SetText(c.smoothing);
    Apply();
    EXPECT_EQ(state->settings.AveragesWanted, c.wanted) << c.averages;
    EXPECT_EQ(en().InputAverages->Text(), std::to_string(c.wanted)) << c.averages;
    EXPECT_EQ(state->settings.SmoothPercent, c.percent) << c.smoothing;
    EXPECT_EQ(en().SmoothAper->Text(), c.aperture) << c.smoothing;
  }
  EXPECT_EQ(state->settings.NumAverages, 1);  // a count below 1 is never in effect
  // Out-of-range entries are clamped silently, with no message.
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(EnhanceTest, ApplyDuringSweepFlagsOnlyWhatChangedAndShowsNotice) {
  // With untouched controls Apply still flags the dwell, but neither the level nor the averages.
  Apply();
  EXPECT_TRUE(IsSet(state->run.DwellRequest));
  EXPECT_FALSE(IsSet(state->run.LevelRequest));
  EXPECT_FALSE(IsSet(state->run.AveragesRequest));
  EXPECT_TRUE(forms.updating().isVisible());
  // The notice is hidden so that it does not stay up during the second Apply.
  forms.updating().hide();

  // Index 7 is -7 dBm; the level then shows in status panel 4 and in the calibration window's
  // level list.
  en().ListLevel->SetListIndex(7);
  // Averaging is switched on in the main window before the count changes; with that, the changed
  // count is expected to be flagged.
  forms.form1().AverOn->SetValue(true);
  en().InputAverages->SetText("16");
  Apply();
  EXPECT_EQ(state->settings.Port1Level, -7);
  EXPECT_TRUE(IsSet(state->run.LevelRequest));
  EXPECT_TRUE(IsSet(state->run.AveragesRequest));
  EXPECT_EQ(forms.form1().StatusBar1->Panel(4), "P1 Level: -7dBm");
  EXPECT_EQ(forms.calibration().LvlCombo->ListIndex(), 7);
}

// A plane typed into the enhancement window: the unit's list item, the text,
// and the length in metres it stands for.
struct PlaneEntry {
  // List index of the unit: 0 cm, 1 mm, 2 ns, 3 ps.
  int unit;
  const char* entry;
  double metres;
};

TEST_F(EnhanceTest, RefPlaneEntryIsStoredForActiveParameterOnly) {
  // Worked values: 25 cm is 0.25 m; 1 ns is 0.299792458 m (the speed of light times 1 ns); 12.5 mm
  // is 0.0125 m.
  const PlaneEntry cases[] = {{0, "25", 0.25}, {2, "1", 0.299792458}, {1, "12.5", 0.0125}, {3, "0", 0}};
  // Channel 2 on S21 becomes the only active channel, so the plane must land on S21 and leave S11
  // at zero.
  state->display.Channels[1].IsActive = kFalse;
  state->display.Channels[2].Param = "S21";
  state->display.Channels[2].IsActive = kTrue;
  for (const PlaneEntry& c : cases) {
    en().ListRefPlaneInput->SetListIndex(c.unit);
    en().TimeInput->SetText(c.entry);
    Apply();
    EXPECT_NEAR(state->settings.S21RefLength, c.metres, 1e-7) << c.entry;
    // The delay is always the length divided by the speed of light in m/s.
    EXPECT_NEAR(state->settings.S21RefDelay, c.metres / 299792458, 1e-16) << c.entry;
    EXPECT_EQ(state->settings.S11RefLength, 0);
  }
  // The last case used list index 3, so the units kept are "ps".
  EXPECT_EQ(state->settings.RefPlaneUnits, "ps");
}

// The plane typed in any unit goes to the active channel's parameter, each
// of the four, and to no other.
TEST_F(EnhanceTest, RefPlaneEntryInEachUnitGoesToEachActiveParameter) {
  // 500 ps times 299792458 m/s is 0.149896229 m.
  const PlaneEntry units[] = {{0, "25", 0.25}, {1, "12.5", 0.0125}, {2, "1", 0.299792458}, {3, "500", 0.149896229}};
  const char* const params[] = {"S11", "S21", "S12", "S22"};
  for (int p = 0; p < 4; ++p) {
    for (const PlaneEntry& u : units) {
      SCOPED_TRACE(std::string(params[p]) + " " + u.entry + " in unit " + std::to_string(u.unit));
      Settings& set = state->settings;
      // Every plane starts at 7 so any plane that Apply writes by mistake shows up.
      set.S11RefLength = set.S11RefDelay = set.S21RefLength = set.S21RefDelay = 7;
      set.S12RefLength = set.S12RefDelay = set.S22RefLength = set.S22RefDelay = 7;
      state->display.Channels[1].Param = params[p];
      en().ListRefPlaneInput->SetListIndex(u.unit);
      en().TimeInput->SetText(u.entry);
      Apply();
      const double planes[4][2] = {{set.S11RefLength, set.S11RefDelay},
                                   {set.S21RefLength, set.S21RefDelay},
                                   {set.S12RefLength, set.S12RefDelay},
                                   {set.S22RefLength, set.S22RefDelay}};
      for (int q = 0; q < 4; ++q) {
        if (q != p) {
          EXPECT_EQ(planes[q][0], 7) << params[q] << " changed";
          EXPECT_EQ(planes[q][1], 7) << params[q] << " changed";
          continue;
        }
        EXPECT_NEAR(planes[q][0], u.metres, 1e-7);
        EXPECT_NEAR(planes[q][1], u.metres / 299792458, 1e-16);
      }
      // The shared RefPlaneLength follows the entry for every parameter.
      EXPECT_NEAR(set.RefPlaneLength, u.metres, 1e-7);
    }
  }
  EXPECT_TRUE(dialogs->log.empty());
}

// An entry beyond the Single range, an overflowing one included, stays at
// the range's end: no infinity reaches the planes or the state file.
TEST_F(EnhanceTest, RefPlaneEntryBeyondTheRangeStaysFinite) {
  // The entry is clamped to the largest float in its own unit before conversion: 1e400 mm, beyond
  // even double range, becomes FLT_MAX mm, which is FLT_MAX * 0.001 m; 1e39 cm is above FLT_MAX
  // and gives FLT_MAX * 0.01 m; FLT_MAX ns gives FLT_MAX * 0.299792458 m.
  const struct {
    int unit;
    const char* entry;
    double metres;
  } cases[] = {{1, "1e400", FLT_MAX * 0.001}, {1, "-1e400", -FLT_MAX * 0.001}, {0, "1e39", FLT_MAX * 0.01},
               {2, "1e400", FLT_MAX * 0.299792458}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    en().ListRefPlaneInput->SetListIndex(c.unit);
    en().TimeInput->SetText(c.entry);
    Apply();
    const Settings& set = state->settings;
    EXPECT_TRUE(std::isfinite(set.RefPlaneLength) && std::isfinite(set.RefPlaneDelay));
    EXPECT_TRUE(std::isfinite(set.S11RefLength) && std::isfinite(set.S11RefDelay));
    // The S11 plane is compared as a float, the precision the expected value is cut to.
    EXPECT_FLOAT_EQ(set.S11RefLength, static_cast<float>(c.metres));
  }
}

TEST_F(EnhanceTest, AutoRefMeasuresThePhaseSlope) {
  // A 12-term calibration counts as calibrated for S11 and S21 alike, so Auto Ref accepts both.
  state->cal.Cal12TermOn = kTrue;
  // Phase falling 3.6 degrees per 3 MHz step, wrapped into (-180, 180].
  auto fill = [&](PointArray& re, PointArray& im) {
    for (int i = 1; i <= 101; ++i) {
      const double deg = -3.6 * (i - 1);
      re[i] = std::cos(deg * 3.14159265358979 / 180);
      im[i] = std::sin(deg * 3.14159265358979 / 180);
    }
  };
  fill(state->meas.MeasS21Re, state->meas.MeasS21Im);
  fill(state->meas.MeasS11Re, state->meas.MeasS11Im);
  struct Case {
    const char* param;
    const char* shown;
    double metres;
  };
  // Worked: 3.6 / (360 * 3e6) = 3.333 ns of delay, times 299792458 m/s is 0.99931 m, shown as
  // 999.308 mm. For S11 the same slope is counted as a round trip, so the plane is half: 499.654
  // mm.
  for (const Case& c : {Case{"S21", "999.308", 0.99931}, Case{"S11", "499.654", 0.499654}}) {
    state->display.Channels[1].Param = c.param;
    en().Command1->Press();
    EXPECT_EQ(en().TimeInput->Text(), c.shown) << c.param;
    EXPECT_EQ(en().ListRefPlaneInput->ListIndex(), 1);
    EXPECT_NEAR(state->settings.RefPlaneLength, c.metres, 1e-5) << c.param;
  }
  // Measuring S11 afterwards leaves the S21 plane where the first run put it.
  EXPECT_NEAR(state->settings.S21RefLength, 0.99931, 1e-5);
  EXPECT_TRUE(dialogs->log.empty());
  // A second run starts from a plane that is not zero.
  en().Command1->Press();
  // The S11 plane is now about 0.5 m, so exactly one message is expected, asking about the start
  // value.
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].title, "AutoRef Start Value");
}

TEST_F(EnhanceTest, AutoRefRefusesWithoutSuitableCalibration) {
  struct Case {
    Flag CalData::*flag;
    const char* param;
    const char* text;
  };
  // A null member pointer leaves every calibration flag off. In the other cases the calibration in
  // force measures a parameter other than the active channel's.
  const Case cases[] = {{nullptr, "S11", "No Calibration"},
                        {&CalData::CalS21On, "S11", "Warning: No Cal for Active Graph"},
                        {&CalData::CalS11On, "S21", "Warning: No Cal for Active Graph"}};
  for (const Case& c : cases) {
    // Both flags are cleared each round so that only the flag of the current case is set.
    state->cal.CalS11On = state->cal.CalS21On = kFalse;
    if (c.flag) state->cal.*c.flag = kTrue;
    state->display.Channels[1].Param = c.param;
    // The log is cleared so that index 0 is this round's message.
    dialogs->log.clear();
    en().Command1->Press();
    ASSERT_EQ(dialogs->log.size(), 1u) << c.text;
    EXPECT_EQ(dialogs->log[0].text, c.text);
    EXPECT_EQ(dialogs->log[0].title, "AutoRef");
    EXPECT_EQ(dialogs->log[0].style, MsgStyle::Exclamation);
  }
}

TEST_F(EnhanceTest, SystemImpedanceConvertsHeldDataAndBack) {
  // Two points keep the arrays short; only point 1 is checked.
  state->settings.NumPoints = 2;
  // An S11-only calibration lacks S21, S12 and S22, which is why the message about default values
  // is expected.
  state->cal.CalS11On = kTrue;
  state->meas.MeasS11Re[1] = 0.2;
  state->meas.MeasS11Im[1] = 0.1;
  DisplayChannel& ch1 = state->display.Channels[1];
  // A stored memory trace is converted too, and its converted copy is also kept in ZoMemS11Re.
  ch1.MemoryStored = kTrue;
  ch1.MemVal[1] = -0.3;
  ch1.MemIm[1] = 0.05;
  en().Text1->SetText("75");
  en().Check3->SetValue(1);
  Apply();
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "Not all s-parameters are available, so default values will be used for missing data");
  EXPECT_EQ(dialogs->log[0].title, "System Zo Conversion");
  const std::complex<double> s75 = Renorm({0.2, 0.1}, 50, 75);
  EXPECT_NEAR(state->meas.MeasS11Re[1], s75.real(), 1e-6);
  EXPECT_NEAR(state->meas.MeasS11Im[1], s75.imag(), 1e-6);
  const std::complex<double> m75 = Renorm({-0.3, 0.05}, 50, 75);
  EXPECT_NEAR(ch1.MemVal[1], m75.real(), 1e-6);
  EXPECT_NEAR(state->meas.ZoMemS11Re[1], m75.real(), 1e-6);
  const std::complex<double> d75 = Renorm({1e-6, 0}, 50, 75);  // S22 not measured: converted default
  EXPECT_NEAR(state->meas.MeasS22Re[1], d75.real(), 1e-5);
  EXPECT_TRUE(IsSet(state->settings.RenormOn));
  EXPECT_EQ(state->settings.SystemZ0, 75);

  Apply();  // same impedance: nothing converted again
  EXPECT_NEAR(state->meas.MeasS11Re[1], s75.real(), 1e-6);

  // Unticking takes data and memory back to their 50-ohm values and SystemZ0 to 50, but the box
  // keeps the typed "75".
  en().Check3->SetValue(0);
  Apply();
  EXPECT_NEAR(state->meas.MeasS11Re[1], 0.2, 1e-6);
  EXPECT_NEAR(state->meas.MeasS11Im[1], 0.1, 1e-6);
  EXPECT_NEAR(ch1.MemVal[1], -0.3, 1e-6);
  EXPECT_EQ(state->settings.SystemZ0, 50);
  EXPECT_FALSE(IsSet(state->settings.RenormOn));
  EXPECT_EQ(en().Text1->Text(), "75");
}

// A calibration that measures some of the four parameters: the message,
// then each parameter it does not measure enters the conversion as 1e-6,
// whatever the arrays held, and the measured ones keep their values.
TEST_F(EnhanceTest, SystemImpedanceWithATransmissionCalibrationTakesDefaultsForWhatItDoesNotMeasure) {
  using C = std::complex<double>;
  // Every parameter holds a distinct value, so any value that wrongly enters or escapes the
  // conversion changes the result.
  const TwoByTwo held{C(0.2, 0.1), C(0.05, 0.02), C(0.5, -0.3), C(-0.1, 0.25)};
  const C absent(1e-6, 0);
  struct Case {
    const char* what;
    Flag CalData::*flag;
    TwoByTwo converted;  // what enters the conversion
  };
  // With S21 only, just held.p21 enters; with S11+S21, held.p11 and held.p21 do; every other entry
  // is replaced by 1e-6.
  const Case cases[] = {
      {"S21", &CalData::CalS21On, {absent, absent, held.p21, absent}},
      {"S11+S21", &CalData::CalS11S21On, {held.p11, absent, held.p21, absent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    state->settings.NumPoints = 1;
    state->settings.SystemZ0 = 50;
    state->settings.RenormOn = kFalse;
    // CalData is reset so that the flag of the previous case does not stay set.
    state->cal = CalData{};
    state->cal.*c.flag = kTrue;
    Measurement& m = state->meas;
    m.MeasS11Re[1] = held.p11.real(), m.MeasS11Im[1] = held.p11.imag();
    m.MeasS12Re[1] = held.p12.real(), m.MeasS12Im[1] = held.p12.imag();
    m.MeasS21Re[1] = held.p21.real(), m.MeasS21Im[1] = held.p21.imag();
    m.MeasS22Re[1] = held.p22.real(), m.MeasS22Im[1] = held.p22.imag();
    dialogs->log.clear();
    en().Text1->SetText("75");
    en().Check3->SetValue(1);
    Apply();
    ASSERT_EQ(dialogs->log.size(), 1u);
    // The whole record is compared: kind, style, title, text and buttons.
    EXPECT_EQ(dialogs->log[0],
              (RecordedMessage{"msgbox", MsgStyle::Information, "System Zo Conversion",
                               "Not all s-parameters are available, so default values will be used for missing data",
                               MsgButtons::OK}));
    // The expected values come from the two-port matrix conversion, because each result mixes all
    // four entries.
    const TwoByTwo want = RenormTwoPort(c.converted, 50, 75);
    EXPECT_NEAR(m.MeasS11Re[1], want.p11.real(), 1e-6);
    EXPECT_NEAR(m.MeasS11Im[1], want.p11.imag(), 1e-6);
    EXPECT_NEAR(m.MeasS12Re[1], want.p12.real(), 1e-6);
    EXPECT_NEAR(m.MeasS12Im[1], want.p12.imag(), 1e-6);
    EXPECT_NEAR(m.MeasS21Re[1], want.p21.real(), 1e-6);
    EXPECT_NEAR(m.MeasS21Im[1], want.p21.imag(), 1e-6);
    EXPECT_NEAR(m.MeasS22Re[1], want.p22.real(), 1e-6);
    EXPECT_NEAR(m.MeasS22Im[1], want.p22.imag(), 1e-6);
    EXPECT_TRUE(IsSet(state->settings.RenormOn));
    EXPECT_EQ(state->settings.SystemZ0, 75);
    EXPECT_EQ(en().Text1->Text(), "75");
  }
}

TEST_F(EnhanceTest, ConvertingBackTo50RestoresFiftyOhmDataAndSwitchesConversionOff) {
  struct Case {
    const char* name;
    bool external;
  };
  // The external match declares the new impedance but leaves the data as measured; the
  // mathematical one converts the data.
  for (const Case& c : {Case{"mathematical", false}, Case{"external match", true}}) {
    SCOPED_TRACE(c.name);
    state->settings.NumPoints = 1;
    state->settings.SystemZ0 = 50;
    state->settings.RenormOn = state->settings.RenormInhibit = kFalse;
    state->cal.Cal12TermOn = kTrue;
    state->meas.MeasS11Re[1] = 0.2;
    state->meas.MeasS11Im[1] = 0;
    en().Text1->SetText("75");
    en().Check4->SetValue(c.external ? 1 : 0);
    en().Check3->SetValue(1);
    Apply();
    ASSERT_TRUE(IsSet(state->settings.RenormOn));
    ASSERT_EQ(state->settings.SystemZ0, 75);
    EXPECT_NEAR(state->meas.MeasS11Re[1], c.external ? 0.2 : Renorm({0.2, 0}, 50, 75).real(), 1e-6);

    // Going back to 50 ohm with the external box clear must undo either kind: data back to 0.2,
    // both flags off, the conversion box cleared and no message.
    en().Check4->SetValue(0);
    en().Text1->SetText("50");
    Apply();
    EXPECT_NEAR(state->meas.MeasS11Re[1], 0.2, 1e-6);
    EXPECT_NEAR(state->meas.MeasS11Im[1], 0, 1e-6);
    EXPECT_EQ(state->settings.SystemZ0, 50);
    EXPECT_FALSE(IsSet(state->settings.RenormOn));
    EXPECT_FALSE(IsSet(state->settings.RenormInhibit));
    EXPECT_EQ(en().Check3->Value(), 0);
    EXPECT_EQ(en().Text1->Text(), "50");
    EXPECT_TRUE(dialogs->log.empty());
  }
}

TEST_F(EnhanceTest, ImpedanceEntriesOutsideRangeAreRefused) {
  struct Case {
    const char* entry;
    bool accepted;
  };
  // The range ends are accepted: 10 and 200 pass, and so does 200.9, while 9.9 and 201 are
  // refused.
  const Case cases[] = {{"9.9", false}, {"201", false}, {"10", true}, {"200", true}, {"200.9", true}};
  state->cal.Cal12TermOn = kTrue;
  for (const Case& c : cases) {
    // The impedance and the flag are reset so that each entry is judged from 50 ohm with no
    // conversion on.
    state->settings.SystemZ0 = 50;
    state->settings.RenormOn = kFalse;
    dialogs->log.clear();
    en().Text1->SetText(c.entry);
    en().Check3->SetValue(1);
    Apply();
    EXPECT_EQ(IsSet(state->settings.RenormOn), c.accepted) << c.entry;
    EXPECT_EQ(en().Check3->Value(), c.accepted ? 1 : 0) << c.entry;
    EXPECT_EQ(dialogs->log.size(), c.accepted ? 0u : 1u) << c.entry;
    // A refusal also clears the conversion box, and its message is titled "Enhancement Set".
    if (!c.accepted) {
      EXPECT_EQ(dialogs->log[0].title, "Enhancement Set");
    }
  }
  en().Text1->SetText("50");
  en().Check3->SetValue(1);
  en().Check4->SetValue(1);
  // The state is left at 100 ohm with the external match inhibiting conversion, while the external
  // box is cleared before Apply; entering 50 must still clear the conversion box and set 50 ohm.
  state->settings.SystemZ0 = 100;
  state->settings.RenormInhibit = kTrue;
  en().Check4->SetValue(0);
  Apply();
  EXPECT_EQ(en().Check3->Value(), 0);
  EXPECT_EQ(state->settings.SystemZ0, 50);
  EXPECT_EQ(en().Text1->Text(), "50");
}

TEST_F(EnhanceTest, ExternalMatchAfterMathematicalConversionRestoresFiftyOhmData) {
  state->settings.NumPoints = 1;
  state->cal.Cal12TermOn = kTrue;
  state->meas.MeasS11Re[1] = 0.2;
  en().Text1->SetText("100");
  en().Check3->SetValue(1);
  Apply();
  // Worked: 0.2 at 50 ohm is 75 ohm, which is (75 - 100) / 175 = -0.142857 at 100 ohm.
  EXPECT_NEAR(state->meas.MeasS11Re[1], Renorm({0.2, 0}, 50, 100).real(), 1e-5);
  en().Text1->SetText("75");
  en().Check4->SetValue(1);
  // Switching to the external match restores the 50-ohm data, keeps RenormOn and sets
  // RenormInhibit, so the data is not converted again at 75 ohm.
  Apply();
  EXPECT_NEAR(state->meas.MeasS11Re[1], 0.2, 1e-6);
  EXPECT_EQ(state->settings.SystemZ0, 75);
  EXPECT_TRUE(IsSet(state->settings.RenormInhibit));
  EXPECT_TRUE(IsSet(state->settings.RenormOn));
}

// Both boxes ticked, the external match: an impedance out of range is
// refused and changes nothing; 50 ohm clears both boxes and every
// conversion, taking mathematically converted data back to 50 ohm; another
// impedance is declared without converting.
TEST_F(EnhanceTest, ExternalMatchRefusesAnInvalidImpedanceAndEndsEveryConversionAt50Ohm) {
  state->settings.NumPoints = 1;
  state->cal.Cal12TermOn = kTrue;
  // at100 is -0.142857, the value worked above.
  const double raw = 0.2, at100 = Renorm({raw, 0}, 50, 100).real();
  const std::string refusal = "Enhancement Set|Invalid System Impedance (valid range is 10 < Zsys < 200)";
  struct Case {
    const char* name;
    const char* convertedTo;  // a mathematical conversion before, if any
    const char* entry;
    bool refused;
    float z;
    bool on, inhibit;
    int boxes;  // both boxes' values after
    double s11;
  };
  // A refused entry leaves everything as it was, 50 ohm or a 100-ohm conversion, and both boxes
  // stay ticked. An entry of 50 clears both boxes and both flags and restores the raw data. An
  // entry of 75 sets both flags and the raw data without converting.
  const Case cases[] = {
      {"below the range", nullptr, "9", true, 50, false, false, 1, raw},
      {"no number, after a conversion to 100 ohm", "100", "abc", true, 100, true, false, 1, at100},
      {"above the range, after a conversion to 100 ohm", "100", "201", true, 100, true, false, 1, at100},
      {"50 ohm", nullptr, "50", false, 50, false, false, 0, raw},
      {"50 ohm after a conversion to 100 ohm", "100", "50", false, 50, false, false, 0, raw},
      {"75 ohm after a conversion to 100 ohm", "100", "75", false, 75, true, true, 1, raw},
  };
  Settings& set = state->settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set.SystemZ0 = 50;
    set.RenormOn = set.RenormInhibit = kFalse;
    // Both boxes are cleared first so that the optional 100-ohm conversion before each case is
    // mathematical.
    en().Check3->SetValue(0);
    en().Check4->SetValue(0);
    state->meas.MeasS11Re[1] = raw;
    state->meas.MeasS11Im[1] = 0;
    if (c.convertedTo) {
      en().Text1->SetText(c.convertedTo);
      en().Check3->SetValue(1);
      Apply();
      ASSERT_TRUE(IsSet(set.RenormOn));
    }
    dialogs->log.clear();
    en().Text1->SetText(c.entry);
    en().Check3->SetValue(1);
    en().Check4->SetValue(1);
    Apply();
    std::vector<std::string> shown;
    // Title and text are joined per message so that the whole log is compared at once, count
    // included.
    for (const RecordedMessage& m : dialogs->log) shown.push_back(m.title + "|" + m.text);
    EXPECT_EQ(shown, c.refused ? std::vector<std::string>{refusal} : std::vector<std::string>{});
    EXPECT_EQ(set.SystemZ0, c.z);
    EXPECT_EQ(IsSet(set.RenormOn), c.on);
    EXPECT_EQ(IsSet(set.RenormInhibit), c.inhibit);
    EXPECT_EQ(en().Check3->Value(), c.boxes);
    EXPECT_EQ(en().Check4->Value(), c.boxes);
    EXPECT_NEAR(state->meas.MeasS11Re[1], c.s11, 1e-6);
  }
}

class EmbeddingTest : public EnhanceTest {
 protected:
  void SetUp() override {
    EnhanceTest::SetUp();
    ASSERT_TRUE(temp.isValid());
    // The directory is removed when temp is destroyed at the end of each test.
    dir = temp.path().toStdString();
  }
  // The write failing fails the test, but the path is still returned so that the test can go on.
  std::string File(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    EXPECT_TRUE(ReplaceFileAtomically(path, text));
    return path;
  }
  QTemporaryDir temp;
  std::filesystem::path dir;
};

TEST_F(EmbeddingTest, SwitchesWithoutNetworkFallBackToOff) {
  // Cancelling the file dialog must leave the box unticked and the network off.
  dialogs->textAnswers.push_back(std::nullopt);  // cancel the file dialog
  en().Check1->SetValue(1);
  EXPECT_EQ(en().Check1->Value(), 0);
  EXPECT_FALSE(IsSet(state->settings.Fixture1On));
  EXPECT_TRUE(en().Option2->Value());
  // The only log entry is the file dialog itself; a cancel shows no message.
  ASSERT_EQ(dialogs->log.size(), 1u);  // only the dialog, no message
  en().Option1->SetValue(true);
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[1].text, "No embedding networks loaded");
  EXPECT_EQ(dialogs->log[1].title, "Measurement enhancement");
  // Choosing de-embedding with no network loaded shows a message and puts the choice back to off.
  EXPECT_TRUE(en().Option2->Value());
  EXPECT_FALSE(IsSet(state->settings.DeembedOn));
}

TEST_F(EmbeddingTest, NetworkFileIsSplinedOntoTheSweepIgnoringItsImpedance) {
  state->settings.NumPoints = 3;
  state->settings.StartFreq = 1e6;
  state->settings.FreqStep = 1e6;
  // Rows at 0, 2 and 4 MHz, in the order S11, S21, S12, S22. S11 is 0.1, S21 is 1 + f j and S22 is
  // 0.1 + (f + 1) j with f in MHz. At the sweep points p = 1, 2, 3 MHz this gives S21 imaginary p
  // and S22 imaginary p + 1. The 75 in the header leaves these values unchanged.
  dialogs->textAnswers.push_back(
      File("net.s2p", "# MHZ S RI R 75\n0 0.1 0 1 0 1 0 0.1 1\n2 0.1 0 1 2 1 0 0.1 3\n4 0.1 0 1 4 1 0 0.1 5\n"));
  en().Check2->SetValue(1);
  EXPECT_EQ(en().Check2->Value(), 1);
  EXPECT_TRUE(IsSet(state->settings.Fixture2On));
  // Only the file dialog is logged; a successful load shows no message.
  EXPECT_EQ(dialogs->log.size(), 1u);
  for (int p = 1; p <= 3; ++p) {
    EXPECT_NEAR(state->meas.Fixture2S11Re[p], 0.1, 1e-6);
    EXPECT_NEAR(state->meas.Fixture2S21Im[p], p, 1e-6);  // linear data: the spline is exact
    EXPECT_NEAR(state->meas.Fixture2S22Im[p], p + 1, 1e-6);
  }
  en().Option1->SetValue(true);
  EXPECT_TRUE(IsSet(state->settings.DeembedOn));
}

TEST_F(EmbeddingTest, OnePointFileFailsTheSplineAndClearsTheBox) {
  // A single row leaves the spline no interval to work on.
  dialogs->textAnswers.push_back(File("one.s2p", "# MHZ S RI R 50\n1 0 0 1 0 1 0 0 0\n"));
  en().Check1->SetValue(1);
  EXPECT_EQ(en().Check1->Value(), 0);
  EXPECT_FALSE(IsSet(state->settings.Fixture1On));
  // The log is the file dialog, then the spline error, then the load error.
  ASSERT_EQ(dialogs->log.size(), 3u);
  EXPECT_EQ(dialogs->log[1].text, "Cubic Spline data error");
  EXPECT_EQ(dialogs->log[1].title, "Load Measurements");
  EXPECT_EQ(dialogs->log[2].text, "Invalid data. Check data is in Touchstone format.Division by zero");
  EXPECT_EQ(dialogs->log[2].title, "Load Data");
}

TEST(EmbeddingRead, ParametersTheFileDoesNotGiveAreAPerfectThrough) {
  struct Case {
    const char* name;
    const char* data;  // one line at 1 MHz and one at 3 MHz
    float expect[8];   // S11, S21, S12, S22 as re/im
  };
  // Table columns 1 to 8 are S11, S21, S12 and S22 as real and imaginary. Whatever a row does not
  // give is a perfect through: S21 = S12 = 1, S22 = 0. With three values after the frequency, the
  // unpaired one is dropped and only S11 is kept.
  const Case cases[] = {
      {"one-port", "1 0.5 0.1\n3 0.5 0.1\n", {0.5f, 0.1f, 1, 0, 1, 0, 0, 0}},
      {"reflection and transmission",
       "1 0.5 0.1 0.9 0\n3 0.5 0.1 0.9 0\n",
       {0.5f, 0.1f, 0.9f, 0, 1, 0, 0, 0}},
      {"odd count", "1 0.5 0.1 0.9\n3 0.5 0.1 0.9\n", {0.5f, 0.1f, 1, 0, 1, 0, 0, 0}},
      {"two-port",
       "1 0.5 0.1 0.9 0 0.8 0 0.2 0.3\n3 0.5 0.1 0.9 0 0.8 0 0.2 0.3\n",
       {0.5f, 0.1f, 0.9f, 0, 0.8f, 0, 0.2f, 0.3f}},
  };
  for (const Case& c : cases) {
    const EmbeddingNetwork net = ReadEmbeddingNetwork(std::string("# MHZ S RI R 50\n") + c.data);
    // last is the index of the final row, so two rows give 1.
    ASSERT_EQ(net.last, 1) << c.name;
    for (int r = 0; r <= 1; ++r)
      for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(net.table[r][k + 1], c.expect[k]) << c.name << " column " << k + 1;
  }
}

TEST_F(EmbeddingTest, OnePortNetworkAfterATwoPortOneIsAThroughWhereTheFileIsSilent) {
  state->settings.NumPoints = 3;
  state->settings.StartFreq = 1e6;
  state->settings.FreqStep = 1e6;
  dialogs->textAnswers.push_back(File("two.s2p",
                                      "# MHZ S RI R 50\n0 0.1 0 0.5 0.5 0.4 0.4 0.3 0\n"
                                      "4 0.1 0 0.5 0.5 0.4 0.4 0.3 0\n"));
  en().Check1->SetValue(1);
  ASSERT_TRUE(IsSet(state->settings.Fixture1On));
  // Unticking and ticking again loads a new file in place of the two-port one.
  en().Check1->SetValue(0);
  dialogs->textAnswers.push_back(File("one.s1p", "# MHZ S RI R 50\n0 0.2 0.1\n4 0.2 0.1\n"));
  en().Check1->SetValue(1);
  ASSERT_TRUE(IsSet(state->settings.Fixture1On));
  const Measurement& m = state->meas;
  // None of the two-port values may remain: where the one-port file is silent, the network is the
  // through.
  for (int p = 1; p <= 3; ++p) {
    EXPECT_NEAR(m.Fixture1S11Re[p], 0.2, 1e-6) << p;
    EXPECT_NEAR(m.Fixture1S11Im[p], 0.1, 1e-6) << p;
    EXPECT_EQ(m.Fixture1S21Re[p], 1) << p;
    EXPECT_EQ(m.Fixture1S21Im[p], 0) << p;
    EXPECT_EQ(m.Fixture1S12Re[p], 1) << p;
    EXPECT_EQ(m.Fixture1S12Im[p], 0) << p;
    EXPECT_EQ(m.Fixture1S22Re[p], 0) << p;
    EXPECT_EQ(m.Fixture1S22Im[p], 0) << p;
  }
  // De-embedding with it on gives finite data.
  en().Option1->SetValue(true);
  ASSERT_TRUE(IsSet(state->settings.DeembedOn));
  // Point 2 gets values of its own so that the check looks at converted data rather than zeros.
  state->meas.MeasS11Re[2] = 0.3;
  state->meas.MeasS21Re[2] = 0.7;
  DeembedAllPoint(*state, 1);
  for (const PointArray* a : {&m.MeasS11Re, &m.MeasS11Im, &m.MeasS21Re, &m.MeasS21Im})
    EXPECT_TRUE(std::isfinite((*a)[2]));
  EXPECT_NEAR(m.MeasS21Re[2], 0.7, 1e-9);  // the through adds nothing to the transmission
}

TEST(EmbeddingSpline, MatchesNaturalCubicThroughKnots) {
  // Natural spline through (0,0), (1,1), (2,0): y2 = (0, -3, 0); at 0.5 it is 0.6875.
  const std::vector<double> x = {0, 1, 2}, y = {0, 1, 0};
  // Spline2 returns the second derivatives at the knots, zero at both ends for a natural spline.
  const std::vector<double> y2 = Spline2(x, y);
  EXPECT_NEAR(y2[1], -3, 1e-12);
  EXPECT_NEAR(*Splint2(x, y, y2, 0.5), 0.6875, 1e-12);
  // The data is symmetric about x = 1, so 0.5 and 1.5 give the same value.
  EXPECT_NEAR(*Splint2(x, y, y2, 1.5), 0.6875, 1e-12);
  EXPECT_NEAR(*Splint2(x, y, y2, 1), 1, 1e-12);
  // Two knots at the same x leave a zero-width interval, and Splint2 gives no value.
  EXPECT_FALSE(Splint2({1, 1}, {0, 1}, {0, 0}, 1).has_value());
}

// After a change of plan each network in use is splined onto the new points;
// one whose rows leave a zero-width interval among them is reported and
// handed back to be switched off, and a network out of use is left alone.
TEST(EmbeddingFollow, NetworksInUseFollowThePlanOrAreSwitchedOff) {
  // This test has no fixture, so it records messages itself.
  ScopedScriptedDialogs dialogs;
  auto state = std::make_unique<State>();
  Settings& set = state->settings;
  // Eleven points from 200 to 300 MHz, 10 MHz apart.
  set.NumPoints = 11, set.StartFreq = 200e6, set.FreqStep = 10e6;
  KeptNetworks nets;
  // Two rows at 100 MHz: no spline below them, a straight line above.
  nets[0] = std::make_unique<EmbeddingNetwork>(
      ReadEmbeddingNetwork("# MHZ S RI R 50\n100 0 0 1 0 1 0 0 0\n100 0 0 1 0 1 0 0 0\n300 0.2 0 1 0 1 0 0 0\n"));
  // S11 rises in a straight line from 0 at 0 MHz to 0.5 at 1000 MHz, so at f MHz it is f / 2000.
  nets[1] = std::make_unique<EmbeddingNetwork>(
      ReadEmbeddingNetwork("# MHZ S RI R 50\n0 0 0 1 0 1 0 0 0\n1000 0.5 0 1 0 1 0 0 0\n"));
  // Both succeed at first, because 200 to 300 MHz lies above the repeated row.
  for (int side : {0, 1}) ASSERT_TRUE(InterpolateNetwork(*state, side, *nets[side]));
  set.Fixture1On = set.Fixture2On = kTrue;
  std::vector<int> switchedOff;
  // The callback only records the side; it does not clear the Fixture flags.
  auto off = [&](int side) { switchedOff.push_back(side); };

  // Points now run from 10 to 110 MHz. Network 0 meets the zero-width interval and is reported
  // once; network 1 follows the plan: point 1 at 10 MHz gives 10 / 2000 = 0.005.
  set.StartFreq = 10e6;  // below the repeated row
  ReinterpolateNetworks(*state, nets, off);
  EXPECT_EQ(switchedOff, std::vector<int>{0});
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "Cubic Spline data error");
  EXPECT_EQ(dialogs->log[0].title, "Load Measurements");
  for (int p = 1; p <= 11; ++p) EXPECT_NEAR(state->meas.Fixture2S11Re[p], (10 + (p - 1) * 10) / 2000.0, 1e-9) << p;

  // Out of use: nothing is splined, nothing reported.
  set.Fixture2On = kFalse;
  // Network 0's flag is still set; its new points, 500 to 600 MHz, lie above all its rows and
  // bring no report. Network 2 is off, so its array keeps 0.005 instead of 500 / 2000.
  set.StartFreq = 500e6;
  ReinterpolateNetworks(*state, nets, off);
  EXPECT_EQ(dialogs->log.size(), 1u);
  EXPECT_NEAR(state->meas.Fixture2S11Re[1], 0.005, 1e-9);
}

}  // namespace
}  // namespace qv
