// SetEnhance "DEM1", "DEM2" and "APPLYDEM": embedding networks read from
// files the client names, resampled onto the plan and removed by Measure.

#include "automation/embedding_network.h"

#include <stdlib.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "automation/library_test_support.h"
#include "calibration/spline.h"
#include "emulator/devices.h"
#include "platform/atomic_file.h"

namespace qv::lib::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kStart = 3e6, kStep = 29.97e6;
constexpr int kPoints = 101;

class EmbeddingNetworkTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    // The plan FND leaves: 101 points from 3 MHz in 29.97 MHz steps.
    const Settings& set = st().shared.settings;
    ASSERT_EQ(set.NumPoints, kPoints);
    ASSERT_EQ(set.StartFreq, kStart);
    ASSERT_EQ(set.FreqStep, kStep);
  }

  std::string File(const std::string& name, const std::string& text) {
    const fs::path p = fs::path(dir) / name;
    EXPECT_TRUE(ReplaceFileAtomically(p, text));
    return p.string();
  }
  static double Freq(int p) { return kStart + (p - 1) * kStep; }
  // A network's arrays in file column order: S11, S21, S12, S22 as re/im.
  std::array<PointArray*, 8> Net(int side) {
    Measurement& m = st().shared.meas;
    if (side == 0)
      return {&m.Fixture1S11Re, &m.Fixture1S11Im, &m.Fixture1S21Re, &m.Fixture1S21Im,
              &m.Fixture1S12Re, &m.Fixture1S12Im, &m.Fixture1S22Re, &m.Fixture1S22Im};
    return {&m.Fixture2S11Re, &m.Fixture2S11Im, &m.Fixture2S21Re, &m.Fixture2S21Im,
            &m.Fixture2S12Re, &m.Fixture2S12Im, &m.Fixture2S22Re, &m.Fixture2S22Im};
  }
  void FillNet(int side, double v) {
    for (PointArray* a : Net(side)) a->Fill(v);
  }
  std::string Dem(int side) {
    return std::string(side == 0 ? "DEM1" : "DEM2");
  }
  Flag& On(int side) {
    Settings& s = st().shared.settings;
    return side == 0 ? s.Fixture1On : s.Fixture2On;
  }

  // A folder of the test's own, apart from the data folder; removed with it.
  QTemporaryDir own;
  std::string dir = own.path().toStdString();
};

TEST_F(EmbeddingNetworkTest, TwoRowNetworkIsAStraightLineAcrossAndBeyondItsRows) {
  const double a[8] = {0.1, -0.2, 0.9, 0.05, 0.85, -0.05, 0.3, 0.4};
  const double b[8] = {0.3, 0.2, 0.5, -0.45, 0.45, 0.25, -0.1, 0.0};
  std::string text = "! a fixture\n# MHZ S RI R 50\n100";
  for (double v : a) text += " " + std::to_string(v);
  text += "\n2000";
  for (double v : b) text += " " + std::to_string(v);
  text += "\n";
  for (int side : {0, 1}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(q->SetEnhance(Dem(side), File("line.s2p", text)), "OK");
    EXPECT_TRUE(IsSet(On(side)));
    EXPECT_EQ(q->GetInfo(Dem(side)), "Loaded");
    const std::array<PointArray*, 8> net = Net(side);
    // Points 1 to 4 lie below the first row and 68 to 101 above the last one.
    for (int p = 1; p <= kPoints; ++p) {
      const double t = (Freq(p) - 100e6) / 1900e6;
      for (int j = 0; j < 8; ++j)
        EXPECT_NEAR((*net[j])[p], a[j] + (b[j] - a[j]) * t, 2e-6) << "point " << p << " column " << j + 1;
    }
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EmbeddingNetworkTest, MultiRowNetworkFollowsTheNaturalSplineThroughItsRows) {
  // Rows at sweep points 1, 11 and 21, then at uneven frequencies; the sweep
  // runs on beyond the last row.
  const double rowMHz[] = {3, 302.7, 602.4, 1000, 1250, 2100, 2400};
  std::string text = "# MHZ S RI R 50\n";
  for (double f : rowMHz) {
    text += std::to_string(f);
    for (int j = 1; j <= 8; ++j) text += " " + std::to_string(0.1 * j * std::sin(f / 400 + j));
    text += "\n";
  }
  ASSERT_EQ(q->SetEnhance("dem1", File("curve.s2p", text)), "OK");
  const std::array<PointArray*, 8> net = Net(0);
  for (int j = 1; j <= 8; ++j) {
    SCOPED_TRACE(j);
    // The calibration's spline, built independently, through the same rows
    // (frequencies and values as the file table holds them: Singles).
    CSplineObject ref;
    ref.init();
    std::vector<float> y;
    for (double f : rowMHz) {
      y.push_back(static_cast<float>(std::atof(std::to_string(0.1 * j * std::sin(f / 400 + j)).c_str())));
      ref.XYAdd(static_cast<float>(f * 1e6), y.back());
    }
    ref.DoCoeffs();
    for (int p = 1; p <= kPoints; ++p) EXPECT_NEAR((*net[j - 1])[p], *ref.GetY(Freq(p)), 1e-9) << p;
    // A sweep point on a row takes the row's value.
    EXPECT_EQ((*net[j - 1])[1], y[0]);
    EXPECT_EQ((*net[j - 1])[11], y[1]);
    EXPECT_EQ((*net[j - 1])[21], y[2]);
  }
}

// A network follows every new plan: its arrays are those a load on the new
// plan gives, and it stays in use.
TEST_F(EmbeddingNetworkTest, LoadedNetworksFollowANewPlan) {
  std::string text = "# MHZ S RI R 50\n";
  for (double f : {3.0, 150.0, 420.0, 800.0, 1700.0, 3000.0}) {
    text += std::to_string(f);
    for (int j = 1; j <= 8; ++j) text += " " + std::to_string(0.1 * j * std::cos(f / 300 + j));
    text += "\n";
  }
  const std::string file = File("curve.s2p", text);
  ASSERT_EQ(q->SetEnhance("DEM1", file), "OK");
  ASSERT_EQ(q->SetEnhance("DEM2", file), "OK");
  const struct {
    double startMHz, stepMHz;
    int points;
  } plans[] = {{20, 4.8, 101}, {3, 1, 51}, {1000, 2, 1024}};
  for (const auto& plan : plans) {
    SCOPED_TRACE(plan.startMHz);
    ASSERT_EQ(q->SetFreqPlan(plan.startMHz, plan.stepMHz, std::int16_t(plan.points), std::int16_t(0)), "OK");
    std::array<PointArray, 16> followed;
    for (int side : {0, 1})
      for (int j = 0; j < 8; ++j) followed[8 * side + j] = *Net(side)[j];
    for (int side : {0, 1}) {
      EXPECT_TRUE(IsSet(On(side)));
      FillNet(side, 0);
      ASSERT_EQ(q->SetEnhance(Dem(side), file), "OK");
    }
    for (int side : {0, 1})
      for (int j = 0; j < 8; ++j)
        for (int p = 1; p <= plan.points; ++p)
          ASSERT_EQ(followed[8 * side + j][p], (*Net(side)[j])[p]) << side << " " << j << " " << p;
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EmbeddingNetworkTest, FileTypeDecidesWhichParametersAreWritten) {
  const struct {
    int values;  // per data line
    int side;
    const char* reply;
    int written;  // columns from S11 on that take the file's values
  } rows[] = {
      {2, 0, "OK", 2},    // one-port: S11 only
      {4, 1, "OK", 4},    // S11 and S21
      {6, 0, "OK", 4},    // S12 given but not written
      {8, 1, "OK", 8},    // all four
      {3, 0, "Error", 2}, // no file type: S11 is written, then the load fails
      {5, 1, "Error", 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.values);
    FillNet(0, 0.25);
    FillNet(1, 0.25);
    On(r.side) = kTrue;
    std::string line;
    for (int j = 1; j <= r.values; ++j) line += " " + std::to_string(0.1 * j);
    const std::string name =
        File("net.s2p", "# GHZ S RI R 50\n0.01" + line + "\n0.02" + line + "\n");
    EXPECT_EQ(q->SetEnhance(Dem(r.side), name), r.reply);
    EXPECT_EQ(IsSet(On(r.side)), std::string(r.reply) == "OK");
    const std::array<PointArray*, 8> net = Net(r.side), other = Net(1 - r.side);
    for (int j = 0; j < 8; ++j) {
      for (int p : {1, 50, kPoints}) {
        EXPECT_NEAR((*net[j])[p], j < r.written ? 0.1 * (j + 1) : 0.25, 1e-6) << "column " << j + 1 << " point " << p;
        EXPECT_EQ((*other[j])[p], 0.25);
      }
    }
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(EmbeddingNetworkTest, DecibelAndMagnitudeAnglePairsBecomeRealAndImaginary) {
  // dB/angle pairs are converted with pi = 3.14159265, magnitude/angle pairs
  // with 3.1415927: the real part of a quarter turn shows which.
  constexpr double kDbPi = 3.14159265, kMaPi = 3.1415927;
  const double m6 = std::pow(10.0, -6.0 / 20);
  const struct {
    const char* format;
    double v1, v2;
    double re, im;
    double tol;
  } rows[] = {
      {"DB", 0, 90, std::cos(90 * kDbPi / 180), 1, 1e-13},
      {"DB", -20, 180, -0.1, 0, 1e-8},
      {"DB", 20, -90, 10 * std::cos(90 * kDbPi / 180), -10, 1e-6},
      {"DB", 0, 270, -std::cos(90 * kDbPi / 180), -1, 1e-13},
      {"DB", 0, -270, -std::cos(90 * kDbPi / 180), 1, 1e-13},
      {"DB", -6, 45, m6 * std::sqrt(0.5), m6 * std::sqrt(0.5), 1e-7},
      {"DB", -6, -135, -m6 * std::sqrt(0.5), -m6 * std::sqrt(0.5), 1e-7},
      {"db", 0, 0, 1, 0, 1e-8},
      {"MA", 0.5, 90, 0.5 * std::cos(90 * kMaPi / 180), 0.5, 1e-13},
      {"MA", 2, 150, 2 * std::cos(150 * kMaPi / 180), 1, 1e-6},
      {"RI", 0.3, -0.4, 0.3, -0.4, 1e-7},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.format) + " " + std::to_string(r.v1) + " " + std::to_string(r.v2));
    const std::string pair = " " + std::to_string(r.v1) + " " + std::to_string(r.v2) + "\n";
    const std::string name =
        File("pair.s1p", std::string("# MHZ S ") + r.format + " R 50\n10" + pair + "20" + pair);
    ASSERT_EQ(q->SetEnhance("DEM1", name), "OK");
    const Measurement& m = st().shared.meas;
    EXPECT_NEAR(m.Fixture1S11Re[5], r.re, r.tol);
    EXPECT_NEAR(m.Fixture1S11Im[5], r.im, r.tol);
  }
}

TEST_F(EmbeddingNetworkTest, FilesThatCannotBeReadSwitchTheNetworkOffAndChangeNothing) {
  const std::string spline = "exclamation|Load Measurements|Cubic Spline data error";
  const struct {
    const char* name;
    std::string text;  // empty: the file is not written
    std::vector<std::string> messages;
  } rows[] = {
      {"one row", "# MHZ S RI R 50\n10 0.1 0 0.9 0 0.9 0 0.1 0\n", {spline}},
      {"two rows at one frequency", "# MHZ S RI R 50\n10 0.1 0\n10 0.2 0\n", {spline}},
      {"equal neighbours among three rows", "# MHZ S RI R 50\n10 0.1 0\n20 0.2 0\n20 0.3 0\n", {}},
      {"missing file", "", {}},
      {"no option line", "! nothing\n10 0.1 0\n20 0.2 0\n", {}},
      {"unit at the end of the option line", "# MHZ\n10 0.1 0\n20 0.2 0\n", {}},
      {"nine values", "# MHZ S RI R 50\n10 1 2 3 4 5 6 7 8 9\n20 1 2 3 4 5 6 7 8 9\n", {}},
      {"frequency beyond a Single", "# GHZ S RI R 50\n10 0.1 0\n1e30 0.2 0\n", {}},
      {"no data line", "# MHZ S RI R 50\n! none\n", {}},
  };
  for (const auto& r : rows) {
    for (int side : {0, 1}) {
      SCOPED_TRACE(std::string(r.name) + " side " + std::to_string(side));
      dialogs->log.clear();
      FillNet(side, 0.5);
      On(side) = kTrue;
      const std::string name = (fs::path(dir) / "bad.s2p").string();
      fs::remove(name);
      if (!r.text.empty()) File("bad.s2p", r.text);
      EXPECT_EQ(q->SetEnhance(Dem(side), name), "Error");
      EXPECT_FALSE(IsSet(On(side)));
      EXPECT_EQ(q->GetInfo(Dem(side)), "Not loaded");
      EXPECT_EQ(Messages(), r.messages);
      for (PointArray* a : Net(side))
        for (int p = 1; p <= kPoints; ++p) ASSERT_EQ((*a)[p], 0.5) << p;
    }
  }
  // A folder and a device are never read as a network.
  for (const std::string& name : {dir, std::string("/dev/zero")}) {
    EXPECT_EQ(q->SetEnhance("DEM1", name), "Error") << name;
    EXPECT_FALSE(IsSet(On(0)));
  }
}

TEST_F(EmbeddingNetworkTest, WithoutAnInstrumentNothingIsLoaded) {
  const std::string name = File("pad.s2p", "# MHZ S RI R 50\n10 0 0 0.5 0 0.5 0 0 0\n20 0 0 0.5 0 0.5 0 0 0\n");
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  FillNet(0, 0.75);
  On(0) = kTrue;
  EXPECT_EQ(q->SetEnhance("DEM1", name), "Error");
  EXPECT_TRUE(IsSet(On(0)));
  EXPECT_EQ(st().shared.meas.Fixture1S21Re[1], 0.75);
}

TEST_F(EmbeddingNetworkTest, ARelativeNameIsOpenedFromTheClientsFolderWhichStaysAsItWas) {
  File("rel.s1p", "# MHZ S RI R 50\n10 0.2 0.1\n20 0.2 0.1\n");
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  const std::string reply = q->SetEnhance("DEM2", "rel.s1p");
  const fs::path after = fs::current_path();
  fs::current_path(before);
  EXPECT_EQ(reply, "OK");
  EXPECT_EQ(after, fs::path(dir));
  EXPECT_NEAR(st().shared.meas.Fixture2S11Re[7], 0.2, 1e-7);
  // Not found beside the client, the name is not looked for anywhere else.
  EXPECT_EQ(q->SetEnhance("DEM2", "rel.s1p"), "Error");
}

TEST_F(EmbeddingNetworkTest, MeasureRemovesTheAppliedNetworksFromWhatGetDataReads) {
  ASSERT_EQ(q->SetFreqPlan(3, 29.97, std::int16_t(kPoints), std::int16_t(0)), "OK");
  CalData& cal = st().shared.cal;
  cal.Cal12TermOn = cal.CalPresent = kTrue;
  for (PointArray* a : {&cal.Terms.ERFRe, &cal.Terms.ETFRe, &cal.Terms.ERRRe, &cal.Terms.ETRRe}) a->Fill(1.0);
  emu.connect(emu::devices::attenuator(10));
  auto value = [&](const char* para, const char* type, int p) {
    const std::string r = q->GetData(para, type, std::int16_t(p));
    return std::atof(r.substr(r.find(',') + 1).c_str());
  };

  ASSERT_EQ(q->Measure("S21"), "OK");
  double plain[kPoints + 1], plainS12[kPoints + 1];
  for (int p = 1; p <= kPoints; ++p) plain[p] = value("S21", "LINMAG", p), plainS12[p] = value("S12", "LINMAG", p);

  // A matched 6 dB pad as network 2, loaded but not yet applied.
  const std::string pad = "# MHZ S MA R 50\n1 0 0 0.5 0 0.5 0 0 0\n4000 0 0 0.5 0 0.5 0 0 0\n";
  ASSERT_EQ(q->SetEnhance("DEM2", File("pad.s2p", pad)), "OK");
  ASSERT_EQ(q->Measure("S21"), "OK");
  EXPECT_NEAR(value("S21", "LINMAG", 50), plain[50], plain[50] * 1e-5);

  ASSERT_EQ(q->SetEnhance("APPLYDEM", "On"), "OK");
  EXPECT_EQ(q->GetInfo("APPLYDEM"), "On");
  ASSERT_EQ(q->Measure("S21"), "OK");
  for (int p = 1; p <= kPoints; p += 10) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(value("S21", "LINMAG", p), 2 * plain[p], plain[p] * 1e-5);
    EXPECT_NEAR(value("S12", "LINMAG", p), 2 * plainS12[p], plainS12[p] * 1e-5);
  }
  EXPECT_NEAR(value("S21", "LOGMAG", 50) - 20 * std::log10(plain[50]), 20 * std::log10(2.0), 1e-4);

  // An ideal through in place of the pad changes nothing.
  const std::string through = "# MHZ S RI R 50\n1 0 0 1 0 1 0 0 0\n4000 0 0 1 0 1 0 0 0\n";
  ASSERT_EQ(q->SetEnhance("DEM2", File("through.s2p", through)), "OK");
  ASSERT_EQ(q->Measure("S21"), "OK");
  for (int p = 1; p <= kPoints; p += 10) EXPECT_NEAR(value("S21", "LINMAG", p), plain[p], plain[p] * 1e-5) << p;

  // A load that fails switches the network off: the sweep is plain again.
  ASSERT_EQ(q->SetEnhance("DEM2", File("pad.s2p", pad)), "OK");
  ASSERT_EQ(q->SetEnhance("DEM2", File("pad.s2p", "# MHZ S MA R 50\n1 0 0 0.5 0 0.5 0 0 0\n")), "Error");
  ASSERT_EQ(q->Measure("S21"), "OK");
  EXPECT_NEAR(value("S21", "LINMAG", 50), plain[50], plain[50] * 1e-5);
}

}  // namespace
}  // namespace qv::lib::testing
