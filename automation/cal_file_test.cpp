// The library's calibration file: record layout, a round trip into a fresh
// context, the refusals (which leave the state untouched) and the tolerant
// tail, and a fuzz of the reader.

#include "automation/cal_file.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "automation/library_test_support.h"
#include "platform/atomic_file.h"

namespace qv::lib::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a < text.size()) {
    size_t b = text.find("\r\n", a);
    if (b == std::string::npos) b = text.size();
    out.push_back(text.substr(a, b - a));
    a = b + 2;
  }
  return out;
}

std::string Join(const std::vector<std::string>& lines, size_t count) {
  std::string out;
  for (size_t i = 0; i < count && i < lines.size(); ++i) out += lines[i] + "\r\n";
  return out;
}

// Fills every kind of field the file carries with values of full precision.
void Scramble(LibraryState& st, int points, int calPoints, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  auto u = [&] { return std::uniform_real_distribution<double>(-1, 1)(rng); };
  State& s = st.shared;
  Settings& set = s.settings;
  set.NumPoints = static_cast<std::int16_t>(points);
  set.StartFreq = 3e6 + 12345.678;
  set.FreqStep = 1e6 / 3;
  set.StopFreq = set.StartFreq + (points - 1) * set.FreqStep;
  set.FreqMultiplier = 1e6;
  set.Port1Level = -7;
  s.instrument.Level2Target = 12;
  s.instrument.LevelTableOffset = 0.125;
  set.NumAverages = 16, set.CalAverages = 8, set.AveragesSent = kTrue;
  st.lib.SmoothingOn = kTrue, set.SmoothPercent = 5;
  s.run.SweepLoaded = kTrue;
  st.lib.GdStaleS21 = kTrue, st.lib.TdStaleS12 = kTrue;
  set.TdT1 = -1.5, set.TdT2 = 20.25, set.TdStep = u();
  set.TdDcMode = "Res", set.TdWindow = "KaiserB", set.TdDcResistance = 33.3f, set.TdKaiserOrder = 7;
  CalKit& k = s.kit;
  k.LoadDataPresent1 = kTrue, k.LoadDataRead1 = kTrue, k.LoadDataRead2 = kTrue;
  k.ThruDataPresent = kTrue;
  for (int r = 1; r <= 101; ++r) {
    k.LoadStdData1(r, 1) = static_cast<float>(1e6 + (r - 1) * 30e6);
    k.LoadStdData2(r, 1) = static_cast<float>(2e6 + (r - 1) * 30e6);
    k.ThruStdData(r, 1) = static_cast<float>(3e6 + (r - 1) * 30e6);
    for (int c = 2; c <= 3; ++c) k.LoadStdData1(r, c) = static_cast<float>(u()), k.LoadStdData2(r, c) = static_cast<float>(u());
    for (int c = 2; c <= 9; ++c) k.ThruStdData(r, c) = static_cast<float>(u());
  }
  for (int p = 1; p <= points; ++p) {
    for (int t = 0; t < ErrorTerms::kCount; ++t) (*s.cal.Terms.All(t))[p] = u();
    for (PointArray* a : {&s.meas.MeasS11Re, &s.meas.MeasS11Im, &s.meas.MeasS21Re, &s.meas.MeasS21Im,
                          &s.meas.MeasS12Re, &s.meas.MeasS12Im, &s.meas.MeasS22Re, &s.meas.MeasS22Im,
                          &st.lib.SmoothBufS11, &st.lib.SmoothBufS12, &st.lib.GdDataS22, &st.lib.GdMemS21,
                          &st.lib.MemS11Re, &st.lib.MemS22Im})
      (*a)[p] = u();
  }
  for (int p = 1; p <= calPoints; ++p)
    for (int t = 0; t < ErrorTerms::kCount; ++t) (*s.cal.Bak.All(t))[p] = u() * 1e-9;
  s.display.MemoryOp = "Divide";
  s.cal.CalPresent = kTrue, s.cal.Cal12TermOn = kTrue, s.cal.CalTypeName = "All";
  set.RefPlaneLength = 0.01f, set.S11RefLength = u(), set.S21RefLength = -0.02f;
  set.RefPlaneDelay = 1e-12f, set.S11RefDelay = u() * 1e-9, set.S21RefDelay = 3e-11f, set.RefPlaneUnits = "mm";
  s.instrument.RxOffsetA = u(), s.instrument.RxOffsetB = u();
  k.Kit1OpenC0 = 1.5e-14, k.Kit1OpenC1 = -2.5e-25, k.Kit1OpenC2 = u() * 1e-35, k.Kit1OpenC3 = 4e-45;
  k.Kit1Name = "N \"female\" kit", k.Kit1Male = kTrue, k.Kit1Offset = 0.0125f, k.Kit1OffsetDelay = 41.7e-12f;
  s.display.MemoryValid = kTrue, set.DeembedOn = kTrue, set.Fixture2On = kTrue;
  for (int g = 1; g <= 8; ++g) st.lib.LimitSegS22[g] = {g * 1e6, g * 2e6, static_cast<float>(u()), static_cast<float>(u())};
  k.Kit2Name = "SMA", k.Kit2Male = kFalse, k.Kit2Offset = 0.005f, k.Kit2OffsetDelay = 16.7e-12f;
  k.Kit2OpenC0 = 2e-14, k.Kit2OpenC3 = -1e-45, k.LoadDataPresent2 = kTrue;
  s.cal.CalSweepChanged = kTrue;
  s.cal.CalNumPoints = static_cast<std::int16_t>(calPoints);
  s.cal.CalStartFreq = 5e6, s.cal.CalFreqStep = 7e6, s.cal.CalStopFreq = 5e6 + (calPoints - 1) * 7e6;
  set.SystemZ0 = 75, set.RenormOn = kTrue, set.RenormInhibit = kTrue;
}

::testing::AssertionResult Near(double a, double b, double rel) {
  if (std::abs(a - b) <= rel * std::max(1.0, std::abs(b)) || std::abs(a - b) <= rel * std::abs(b))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " != " << b;
}

class CalFileTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
  }
  std::string Path(const std::string& name) const { return (fs::path(dir) / name).string(); }
  static std::string Read(const std::string& path) { return ReadWholeFile(path).value_or(""); }
  void Write(const std::string& path, const std::string& text) { ASSERT_TRUE(ReplaceFileAtomically(path, text)); }

  // A folder of the test's own, apart from the data folder; removed with it.
  QTemporaryDir own;
  std::string dir = own.path().toStdString();
};

TEST_F(CalFileTest, SavedFileHasOneLinePerRecordBetweenHeaderAndEof) {
  Scramble(st(), 101, 101, 1);
  ASSERT_EQ(q->SaveCal(Path("a.cal")), "OK");
  const std::vector<std::string> lines = Lines(Read(Path("a.cal")));
  EXPECT_EQ(lines.size(), 408u + 23 * 101 + 18 * 101);
  EXPECT_EQ(lines.front(), "RemoteCalFile02");
  EXPECT_EQ(lines.back(), "\"EOF\"");
  // Port 1's load table keeps Hz; port 2's and the through's are in MHz.
  EXPECT_EQ(lines[37].rfind("1000000,", 0), 0u) << lines[37];
  bool port2Mhz = false, thruMhz = false;
  for (const std::string& l : lines) {
    port2Mhz |= l.rfind("2,", 0) == 0;
    thruMhz |= l.rfind("3,", 0) == 0;
  }
  EXPECT_TRUE(port2Mhz);
  EXPECT_TRUE(thruMhz);
  // A quote in a name would end its field: the file has ', the state keeps ".
  EXPECT_NE(std::find(lines.begin(), lines.end(), "\"N 'female' kit\""), lines.end());
  EXPECT_EQ(st().shared.kit.Kit1Name, "N \"female\" kit");
}

TEST_F(CalFileTest, RoundTripIntoAFreshContextRestoresEverythingAndUpdatesTheInstrument) {
  StartEmulator();
  Scramble(st(), 101, 64, 2);
  ASSERT_EQ(q->SaveCal(Path("a.cal")), "OK");
  const auto saved = std::make_unique<LibraryState>(st());

  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  ASSERT_EQ(FindEmulator(), 3);
  emu.clearTranscript();
  ASSERT_EQ(q->LoadCal(Path("a.cal")), "OK");
  const State& a = st().shared;
  const State& b = saved->shared;
  EXPECT_EQ(a.settings.NumPoints, 101);
  EXPECT_TRUE(Near(a.settings.StartFreq, b.settings.StartFreq, 1e-14));
  EXPECT_TRUE(Near(a.settings.FreqStep, b.settings.FreqStep, 1e-14));
  EXPECT_EQ(a.settings.Port1Level, -7);
  EXPECT_EQ(a.settings.NumAverages, 16);
  EXPECT_EQ(a.settings.TdWindow, "KaiserB");
  EXPECT_EQ(a.settings.TdKaiserOrder, 7);
  for (int p = 1; p <= 101; ++p) {
    for (int t = 0; t < ErrorTerms::kCount; ++t)
      ASSERT_TRUE(Near((*a.cal.Terms.All(t))[p], (*b.cal.Terms.All(t))[p], 1e-14)) << "term " << t << " point " << p;
    ASSERT_TRUE(Near(a.meas.MeasS12Im[p], b.meas.MeasS12Im[p], 1e-14));
    ASSERT_TRUE(Near(st().lib.GdMemS21[p], saved->lib.GdMemS21[p], 1e-14));
    ASSERT_TRUE(Near(st().lib.MemS22Im[p], saved->lib.MemS22Im[p], 1e-14));
  }
  for (int p = 1; p <= 64; ++p)
    for (int t = 0; t < ErrorTerms::kCount; ++t)
      ASSERT_TRUE(Near((*a.cal.Bak.All(t))[p], (*b.cal.Bak.All(t))[p], 1e-14));
  for (int r = 1; r <= 101; ++r) {
    EXPECT_TRUE(Near(a.kit.LoadStdData2(r, 1), b.kit.LoadStdData2(r, 1), 1e-6));
    EXPECT_TRUE(Near(a.kit.ThruStdData(r, 1), b.kit.ThruStdData(r, 1), 1e-6));
    EXPECT_TRUE(Near(a.kit.ThruStdData(r, 7), b.kit.ThruStdData(r, 7), 1e-6));
    EXPECT_EQ(a.kit.LoadStdData1(r, 1), b.kit.LoadStdData1(r, 1));
  }
  EXPECT_EQ(a.kit.Kit1Name, "N 'female' kit");
  EXPECT_EQ(a.kit.Kit2Name, "SMA");
  EXPECT_TRUE(Near(a.kit.Kit1OpenC1, b.kit.Kit1OpenC1, 1e-14));
  EXPECT_TRUE(Near(a.kit.Kit2OffsetDelay, b.kit.Kit2OffsetDelay, 1e-6));
  EXPECT_EQ(st().lib.LimitSegS22[8].FreqHigh, 16e6);
  EXPECT_TRUE(Near(st().lib.LimitSegS22[3].MinLimit, saved->lib.LimitSegS22[3].MinLimit, 1e-6));
  EXPECT_EQ(a.cal.CalNumPoints, 64);
  EXPECT_EQ(a.cal.CalTypeName, "All");
  EXPECT_TRUE(IsSet(a.cal.Cal12TermOn));
  EXPECT_FALSE(IsSet(a.cal.CalS11S21On));
  EXPECT_EQ(a.settings.SystemZ0, 75);
  EXPECT_TRUE(IsSet(a.settings.RenormOn));
  EXPECT_TRUE(IsSet(a.settings.RenormInhibit));
  EXPECT_TRUE(IsSet(a.kit.ThruDataPresent));
  // The averaging count and the plan go to the instrument. The plan's bytes
  // may still be on the line when LoadCal returns: wait until the emulator
  // has taken everything written to it.
  ASSERT_TRUE(emu.waitUntilIdle(30000));
  bool averages = false, plan = false;
  for (const emu::ReceivedCommand& c : emu.transcript()) {
    averages |= c.text(true) == "Y8 16";
    plan |= c.text(true) == "W 2 0 0 0 101";
  }
  EXPECT_TRUE(averages);
  EXPECT_TRUE(plan);
}

// The saving client's idle flag and status text are not this client's.
TEST_F(CalFileTest, IdleFlagAndStatusTextOfTheFileAreReadAndDropped) {
  Scramble(st(), 5, 5, 3);
  st().shared.run.SweepIdle = kTrue;
  st().shared.run.SweepStatusText = "Sweeping";
  st().shared.run.SweepLoaded = kFalse;
  ASSERT_EQ(q->SaveCal(Path("a.cal")), "OK");
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  st().shared.run.SweepStatusText = "mine";
  ASSERT_EQ(q->LoadCal(Path("a.cal")), "OK");
  EXPECT_FALSE(IsSet(st().shared.run.SweepIdle));
  EXPECT_EQ(st().shared.run.SweepStatusText, "mine");
}

TEST_F(CalFileTest, BothTypeLoadsAsAppliedOnlyWhenItIsTheOneTypeNamed) {
  struct Case {
    const char* name;
    Flag calPresent, s11On;
    const char* typeName;
    bool want;
  } cases[] = {
      {"S11+S21 calibration", kTrue, kFalse, "both", true},
      {"no calibration present", kFalse, kFalse, "both", false},
      {"another type also on", kTrue, kTrue, "both", false},
      {"another type named", kTrue, kTrue, "S11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    Scramble(st(), 5, 5, 4);
    st().shared.run.SweepLoaded = kFalse;
    CalData& cal = st().shared.cal;
    cal.CalPresent = c.calPresent, cal.CalS11On = c.s11On, cal.CalS21On = kFalse, cal.Cal12TermOn = kFalse;
    cal.CalS11S21On = kTrue;
    cal.CalTypeName = c.typeName;
    ASSERT_EQ(q->SaveCal(Path("a.cal")), "OK");
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    ASSERT_EQ(q->LoadCal(Path("a.cal")), "OK");
    EXPECT_EQ(IsSet(st().shared.cal.CalS11S21On), c.want);
    EXPECT_EQ(st().shared.cal.CalTypeName, c.typeName);
  }
}

// Refusals leave the state as it was and send nothing; the records after the
// backup terms may be missing or cut short.
TEST_F(CalFileTest, RefusalsLeaveTheStateUntouchedAndTheTailIsTolerated) {
  const int points = 3, calPoints = 2;
  Scramble(st(), points, calPoints, 5);
  st().shared.run.SweepLoaded = kFalse;
  const std::string good = FormatCalFile(st());
  const std::vector<std::string> lines = Lines(good);
  const size_t tail = 1 + 101 + 1 + 1 + 1;  // through flag and table, impedance, inhibit, EOF
  const size_t afterBackup = lines.size() - tail;
  const size_t insideReverse = afterBackup - 18 * calPoints - 2 - 5;
  auto withLine = [&](size_t index, const std::string& text) {
    std::vector<std::string> l = lines;
    l[index] = text;
    return Join(l, l.size());
  };
  auto withZ0 = [&](const std::string& z) { return withLine(lines.size() - 3, z); };

  struct Case {
    const char* name;
    std::string text;
    const char* reply;
    float z0;        // expected SystemZ0 after the load (0: unchanged)
    Flag renormOn;   // expected when z0 given
    int thru;        // expected ThruDataPresent: -1 unchanged, 0 false, 1 true
  } cases[] = {
      {"header of another file", withLine(0, "calfile02"), "Error", 0, 0, -1},
      {"header in other case", withLine(0, "remotecalfile02"), "Error", 0, 0, -1},
      {"empty file", "", "Error", 0, 0, -1},
      {"ends inside the reverse terms", Join(lines, insideReverse), "Error", 0, 0, -1},
      {"plan of one point", withLine(1, "1"), "Error", 0, 0, -1},
      {"plan of 1025 points", withLine(1, "1025"), "Error", 0, 0, -1},
      {"plan count beyond an integer", withLine(1, "99999"), "Error", 0, 0, -1},
      {"calibration plan of 1025 points", withLine(afterBackup - 18 * calPoints - 1, "5000000,6000000,1025,7000000"),
       "Error", 0, 0, -1},
      {"text where a number belongs", withLine(4, "\"abc\""), "Error", 0, 0, -1},
      {"ends after the backup terms", Join(lines, afterBackup), "OK", 0, 0, -1},
      {"EOF after the backup terms", Join(lines, afterBackup) + "\"EOF\"\r\n", "OK", 0, 0, 0},
      {"no logical for the through flag", withLine(afterBackup, "\"maybe\""), "OK", 0, 0, -1},
      {"impedance 75", withZ0("75"), "OK", 75, kTrue, 1},
      {"impedance 50", withZ0("50"), "OK", 50, kFalse, 1},
      {"impedance 10", withZ0("10"), "OK", 10, kTrue, 1},
      {"impedance 200", withZ0("200"), "OK", 200, kTrue, 1},
      {"impedance 9", withZ0("9"), "OK", 50, kFalse, 1},
      {"impedance 201", withZ0("201"), "OK", 50, kFalse, 1},
      {"impedance 62.5", withZ0("62.5"), "OK", 50, kFalse, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    LibraryState& s = st();
    s.shared.settings.StartFreq = 123;
    s.shared.settings.NumPoints = 51;
    s.shared.settings.SystemZ0 = 60;
    s.shared.settings.RenormOn = kTrue;
    s.shared.kit.ThruDataPresent = kTrue;
    s.shared.kit.Kit1Name = "before";
    s.shared.cal.Terms.EDRRe[1] = 42;
    Write(Path("c.cal"), c.text);
    EXPECT_EQ(q->LoadCal(Path("c.cal")), c.reply);
    if (std::string(c.reply) == "Error") {
      EXPECT_EQ(s.shared.settings.StartFreq, 123);
      EXPECT_EQ(s.shared.settings.NumPoints, 51);
      EXPECT_EQ(s.shared.kit.Kit1Name, "before");
      EXPECT_EQ(s.shared.cal.Terms.EDRRe[1], 42);
      continue;
    }
    EXPECT_EQ(s.shared.settings.NumPoints, points);
    EXPECT_NE(s.shared.cal.Terms.EDRRe[1], 42);
    if (c.z0 == 0) {
      EXPECT_EQ(s.shared.settings.SystemZ0, 60);
      EXPECT_TRUE(IsSet(s.shared.settings.RenormOn));
    } else {
      EXPECT_EQ(s.shared.settings.SystemZ0, c.z0);
      EXPECT_EQ(s.shared.settings.RenormOn, c.renormOn);
    }
    if (c.thru >= 0) EXPECT_EQ(IsSet(s.shared.kit.ThruDataPresent), c.thru == 1);
    else EXPECT_TRUE(IsSet(s.shared.kit.ThruDataPresent));
  }
}

// The file's layout, for the damaged copies below: where the blocks sit in a
// file of `points` points and `calPoints` calibration points.
struct Layout {
  explicit Layout(const std::string& text, int points, int calPoints) : lines(Lines(text)) {
    const size_t tail = 1 + 101 + 1 + 1 + 1;  // through flag and table, impedance, inhibit, end mark
    backupEnd = lines.size() - tail;
    backupStart = backupEnd - 18 * calPoints;
    calPlan = backupStart - 1;
    reverseStart = calPlan - 1 - 13 * points;
    forwardStart = 1 + 1 + 1 + 3 + 3 + 2 + 5 + 12 + 7 + 2 + 101;
  }
  std::string With(size_t index, const std::string& text) const {
    std::vector<std::string> l = lines;
    l[index] = text;
    return Join(l, l.size());
  }
  std::string Without(size_t index) const {
    std::vector<std::string> l = lines;
    l.erase(l.begin() + long(index));
    return Join(l, l.size());
  }
  std::string Doubled(size_t index) const {
    std::vector<std::string> l = lines;
    l.insert(l.begin() + long(index), l[index]);
    return Join(l, l.size());
  }
  // Line `index` with its field `field` replaced.
  std::string WithField(size_t index, size_t field, const std::string& text) const {
    std::vector<std::string> fields;
    const std::string& line = lines[index];
    for (size_t a = 0, b = 0; b != std::string::npos; a = b + 1) {
      b = line.find(',', a);
      fields.push_back(line.substr(a, b == std::string::npos ? b : b - a));
    }
    fields.at(field) = text;
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) joined += (i ? "," : "") + fields[i];
    return With(index, joined);
  }

  std::vector<std::string> lines;
  size_t backupEnd, backupStart, calPlan, reverseStart, forwardStart;
};

// A file that parses but is not what its counts and layout say, or holds a
// number that is no finite value, is refused and changes nothing.
TEST_F(CalFileTest, DamagedFilesAreRefusedAndLeaveTheStateUntouched) {
  const int points = 3, calPoints = 2;
  Scramble(st(), points, calPoints, 8);
  st().shared.run.SweepLoaded = kFalse;
  const Layout f(FormatCalFile(st()), points, calPoints);
  ASSERT_EQ(f.lines[f.calPlan].substr(0, 8), "5000000,");
  ASSERT_EQ(f.lines[f.forwardStart - 102], "#TRUE#");  // the flag before port 1's load table
  auto merged = [&](size_t index) {
    std::vector<std::string> l = f.lines;
    l[index] += "," + l[index + 1];
    l.erase(l.begin() + long(index) + 1);
    return Join(l, l.size());
  };
  auto split = [&](size_t index) {
    std::vector<std::string> l = f.lines;
    const size_t comma = l[index].find(',');
    l.insert(l.begin() + long(index) + 1, l[index].substr(comma + 1));
    l[index].resize(comma);
    return Join(l, l.size());
  };
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"point count one less", f.With(1, "2")},
      {"point count one more", f.With(1, "4")},
      {"calibration point count one less", f.WithField(f.calPlan, 2, "1")},
      {"calibration point count one more", f.WithField(f.calPlan, 2, "3")},
      {"calibration point count zero", f.WithField(f.calPlan, 2, "0")},
      {"a backup line lost", f.Without(f.backupStart + 20)},
      {"the last backup line lost", f.Without(f.backupEnd - 1)},
      {"a backup line doubled", f.Doubled(f.backupStart + 3)},
      {"a reverse-term line lost", f.Without(f.reverseStart + 5)},
      {"a forward line doubled", f.Doubled(f.forwardStart + 12)},
      {"a backup line lost in a file ending after the backup",
       Join(Lines(f.Without(f.backupStart)), f.backupEnd - 1)},
      {"two records on one line", merged(f.reverseStart + 2)},
      {"a record over two lines", split(f.forwardStart)},
      {"a field too many", f.With(f.backupStart, f.lines[f.backupStart] + ",0")},
      {"NaN in a forward term", f.WithField(f.forwardStart + 2, 1, "NaN")},
      {"Inf in a reverse term", f.WithField(f.reverseStart, 0, "Inf")},
      {"-Inf in a backup term", f.WithField(f.backupStart + 7, 1, "-Inf")},
      {"NaN in a single", f.With(f.forwardStart + 10 * points + 6, "NaN")},
      {"Inf in a kit coefficient", f.WithField(f.forwardStart + 10 * points + 15, 2, "Inf")},
      {"NaN for a flag", f.With(19, "NaN")},
      {"NaN for the plan's step", f.With(5, "nan")},
      {"port 2 load frequency beyond a single", f.WithField(f.reverseStart - 1, 0, "1E+300")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto copy = std::make_unique<LibraryState>(st());
    EXPECT_FALSE(ParseCalFile(c.text, *copy));
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    LibraryState& s = st();
    s.shared.settings.StartFreq = 123;
    s.shared.cal.Terms.EDFRe[1] = 42;
    s.shared.cal.Bak.EXR2Im[2] = 43;
    Write(Path("c.cal"), c.text);
    EXPECT_EQ(q->LoadCal(Path("c.cal")), "Error");
    EXPECT_EQ(s.shared.settings.StartFreq, 123);
    EXPECT_EQ(s.shared.cal.Terms.EDFRe[1], 42);
    EXPECT_EQ(s.shared.cal.Bak.EXR2Im[2], 43);
  }
}

// Any one line lost or doubled before the tail shifts the records after it;
// the shift shows at the latest where the backup block meets the tail.
TEST(CalFileLines, EveryLostOrDoubledLineBeforeTheTailIsRefused) {
  auto base = std::make_unique<LibraryState>();
  Scramble(*base, 3, 2, 9);
  const Layout f(FormatCalFile(*base), 3, 2);
  auto copy = std::make_unique<LibraryState>();
  for (size_t i = 1; i < f.backupEnd; ++i) {
    *copy = *base;
    EXPECT_FALSE(ParseCalFile(f.Without(i), *copy)) << "line " << i << " lost: " << f.lines[i];
    *copy = *base;
    EXPECT_FALSE(ParseCalFile(f.Doubled(i), *copy)) << "line " << i << " doubled: " << f.lines[i];
  }
  *copy = *base;
  EXPECT_TRUE(ParseCalFile(Join(f.lines, f.lines.size()), *copy));
}

// The tail may be short or damaged: the file loads with what came before the
// damage, and the through table is taken whole or not at all.
TEST_F(CalFileTest, ADamagedTailLoadsWithoutItsDamagedPart) {
  const int points = 3, calPoints = 2;
  Scramble(st(), points, calPoints, 10);
  st().shared.run.SweepLoaded = kFalse;
  const Layout f(FormatCalFile(st()), points, calPoints);
  const size_t thru = f.backupEnd, z0 = f.lines.size() - 3, inhibit = f.lines.size() - 2;
  const struct Case {
    const char* name;
    std::string text;
    bool thruTaken;
    float z0;  // 0: unchanged
    bool inhibitTaken;
  } cases[] = {
      {"whole", f.With(z0, "75"), true, 75, true},
      {"NaN in the through table", f.WithField(thru + 50, 3, "NaN"), false, 0, false},
      {"through table cut short", Join(f.lines, thru + 60), false, 0, false},
      {"impedance infinite", f.With(z0, "Inf"), true, 0, false},
      {"impedance with a second field", f.With(z0, "75,75"), true, 0, false},
      {"inhibit flag NaN", f.With(inhibit, "NaN"), true, 75, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    LibraryState& s = st();
    s.shared.kit.ThruDataPresent = kFalse;
    s.shared.kit.ThruStdData(60, 4) = 0.25f;
    s.shared.settings.SystemZ0 = 60;
    s.shared.settings.RenormInhibit = kFalse;
    Write(Path("c.cal"), c.text);
    ASSERT_EQ(q->LoadCal(Path("c.cal")), "OK");
    EXPECT_EQ(IsSet(s.shared.kit.ThruDataPresent), c.thruTaken);
    EXPECT_EQ(s.shared.kit.ThruStdData(60, 4) != 0.25f, c.thruTaken);
    EXPECT_EQ(s.shared.settings.SystemZ0, c.z0 == 0 ? 60 : c.z0);
    EXPECT_EQ(IsSet(s.shared.settings.RenormInhibit), c.inhibitTaken);
  }
}

// A plan the instrument cannot sweep, as the current plan or as the
// calibration's, is refused and the plan in force stays.
TEST_F(CalFileTest, PlansTheInstrumentCannotSweepAreRefused) {
  const int points = 3, calPoints = 2;
  Scramble(st(), points, calPoints, 11);
  st().shared.run.SweepLoaded = kFalse;
  const Layout f(FormatCalFile(st()), points, calPoints);
  auto plan = [&](const std::string& start, const std::string& stop, const std::string& step) {
    return Layout(Layout(f.With(3, start), points, calPoints).With(4, stop), points, calPoints).With(5, step);
  };
  auto calPlan = [&](const std::string& p) { return f.With(f.calPlan, p); };
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"stepping down", plan("3000000000", "2999999999.998", "-.001")},
      {"no step and the stop beyond the top", plan("3000000000", "3100000000", "0")},
      {"stop beyond the top", plan("3000000000", "3100000000", "50000000")},
      {"start below the bottom", plan("1000000", "3000000", "1000000")},
      {"last point beyond the top", plan("3000000000", "3000000000", "2000000000")},
      {"calibration plan stepping down", calPlan("5000000,19000000,2,-7000000")},
      {"calibration stop beyond the top", calPlan("5000000,3100000000,2,7000000")},
      {"calibration plan from zero", calPlan("0,7000000,2,7000000")},
      // No step, steps below the 100 Hz grid, stops the steps do not reach:
      // the point of a frequency, the group delay and the reference plane
      // would all divide by the step or miss the plan.
      {"no step", plan("3000000", "3000000", "0")},
      {"no step at the top", plan("3080000000", "3080000000", "0")},
      {"1 Hz step", plan("3000000", "3000002", "1")},
      {"50 Hz step", plan("3000000", "3000100", "50")},
      {"stop beyond the last point", plan("3000000", "9000000", "1000000")},
      {"stop before the last point", plan("3000000", "4000000", "1000000")},
      {"calibration plan without a step", calPlan("5000000,5000000,2,0")},
      {"calibration plan stopping elsewhere", calPlan("5000000,19000000,2,7000000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    Settings& set = st().shared.settings;
    set.NumPoints = 101, set.StartFreq = 3e6, set.FreqStep = 29.97e6, set.StopFreq = 3e9;
    st().shared.cal.CalStartFreq = 4e6;
    Write(Path("c.cal"), c.text);
    ASSERT_EQ(q->LoadCal(Path("c.cal")), "Error");
    EXPECT_EQ(set.NumPoints, 101);
    EXPECT_EQ(set.StartFreq, 3e6);
    EXPECT_EQ(set.FreqStep, 29.97e6);
    EXPECT_EQ(st().shared.cal.CalStartFreq, 4e6);
  }
  // The plans at the edges of the range load.
  EXPECT_TRUE(
      ParseCalFile(plan("3000000", "3080000000", "1538500000"), *std::make_unique<LibraryState>(st())));
  EXPECT_TRUE(ParseCalFile(plan("3000000", "3000200", "100"), *std::make_unique<LibraryState>(st())));
}

// The calibration's plan is put in force when a later plan leaves the
// calibrated span, so it holds 2 to 1024 points like the plan itself, in a
// file with or without a calibration. Only the 0 points of a library that
// has not calibrated yet, on frequencies that step through a plan, load:
// that file is the library's own.
TEST_F(CalFileTest, CalibrationPlansOfFewerThanTwoPointsAreRefused) {
  const int points = 3, calPoints = 2;
  auto file = [&](bool calibrated, const std::string& calPlan, int count) {
    auto s = std::make_unique<LibraryState>();
    Scramble(*s, points, calPoints, 12);
    s->shared.run.SweepLoaded = kFalse;
    s->shared.cal.CalPresent = ToFlag(calibrated);
    const Layout f(FormatCalFile(*s), points, calPoints);
    // The backup block cut to the count the record gives.
    std::vector<std::string> l = f.lines;
    l[f.calPlan] = calPlan;
    l.erase(l.begin() + long(f.backupStart + 18 * count), l.begin() + long(f.backupEnd));
    return Join(l, l.size());
  };
  const struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"0 points without a step, calibrated", file(true, "100000000,200000000,0,0", 0)},
      {"0 points without a step, not calibrated", file(false, "100000000,200000000,0,0", 0)},
      {"0 points on a plan the instrument can sweep, calibrated", file(true, "5000000,12000000,0,7000000", 0)},
      {"0 points stepping past the top, not calibrated", file(false, "5000000,3100000000,0,3095000000", 0)},
      {"1 point, calibrated", file(true, "5000000,5000000,1,0", 1)},
      {"1 point, not calibrated", file(false, "5000000,5000000,1,0", 1)},
      {"1 point with a step", file(true, "5000000,12000000,1,7000000", 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    ASSERT_EQ(q->InitVar(), "OK");
    CalData& cal = st().shared.cal;
    cal.CalPresent = kTrue, cal.CalNumPoints = 101;
    Write(Path("c.cal"), c.text);
    EXPECT_EQ(q->LoadCal(Path("c.cal")), "Error");
    EXPECT_EQ(q->GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,0");
    EXPECT_EQ(q->GetInfo("CFREQPLAN"), "3000000,3000000000,29970000,101,0");
    EXPECT_TRUE(IsSet(cal.CalPresent));
  }
  // A library that has not calibrated yet reads back the file it writes.
  ResetThreadContext();
  q = std::make_unique<Quorlink_02>();
  ASSERT_EQ(q->InitVar(), "OK");
  ASSERT_EQ(q->SaveCal(Path("fresh.cal")), "OK");
  EXPECT_EQ(q->LoadCal(Path("fresh.cal")), "OK");
  EXPECT_EQ(q->GetInfo("CFREQPLAN"), "3000000,3000000000,29970000,0,0");
  EXPECT_EQ(q->LoadCal(Path("fresh.cal")), "OK");
}

// A plan that got past every check still gives the limit test point numbers
// it can hold (run under UndefinedBehaviorSanitizer by scripts/test).
TEST_F(CalFileTest, LimitTestOnAPlanSteppingDownConvertsNoFrequencyOutOfRange) {
  Settings& set = st().shared.settings;
  set.NumPoints = 101, set.StartFreq = 3e9, set.FreqStep = -1e-3, set.StopFreq = 3e9 - 0.1;
  EXPECT_EQ(q->TestLimits("S11", 10, 3500, "LOGMAG"), "Pass");
}

TEST_F(CalFileTest, MissingFileAndUnwritablePathAnswerWithoutFailingTheCall) {
  EXPECT_EQ(q->LoadCal(Path("none.cal")), "Error");
  const std::string reply = q->SaveCal(Path("no/such/folder/a.cal"));
  EXPECT_EQ(reply.rfind("Error writing file ", 0), 0u) << reply;
  EXPECT_GT(reply.size(), std::string("Error writing file ").size());
  // SelectCal shows the failure under "Load Cal".
  dialogs->log.clear();
  EXPECT_EQ(q->SelectCal(Path("none.cal")), "Error");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "exclamation|Load Cal|Error");
}

// A save over an existing file replaces it whole; the old one stays until
// the new one is complete.
TEST_F(CalFileTest, SaveReplacesAnExistingFileWhole) {
  Write(Path("a.cal"), std::string(100000, 'x'));
  Scramble(st(), 2, 0, 6);
  ASSERT_EQ(q->SaveCal(Path("a.cal")), "OK");
  const std::string text = Read(Path("a.cal"));
  EXPECT_EQ(text, FormatCalFile(st()));
  EXPECT_EQ(fs::directory_iterator(dir)->path().filename(), "a.cal");
}

// The queries a client makes after a load, on whatever an accepted file left.
void QueryEverything(const LibraryState& loaded) {
  ResetThreadContext();
  Quorlink_02 q;
  *q.context().state = loaded;
  const int n = loaded.shared.settings.NumPoints;
  for (const char* para : {"S11", "S21", "S12", "S22"}) {
    for (const char* type : {"REAL", "IMAG", "LOGMAG", "LINMAG", "PHASE", "SWR", "GD", "TD"}) {
      for (int p : {1, 2, n}) {
        q.GetData(para, type, std::int16_t(p));
        q.GetMem(para, type, std::int16_t(p));
      }
      q.TestLimits(para, 0, 0, type);
      q.TestLimits(para, 3, 3080, type);
      q.TestLimits(para, 10, 10.5, type);
    }
    for (double mhz : {3.0, 10.0, 1000.0, 3080.0})
      for (const char* func : {"NORMAL", "PK", "MIN", "-3DB", "+6DB"}) q.FndPt(mhz, para, "LOGMAG", func);
    q.FndPt(10.0, para, "PHASE", "PK");
  }
}

// Damaged files of every kind: the reader refuses or loads, and neither the
// reader nor the queries after a load read outside their arrays or convert a
// number beyond its type (run under AddressSanitizer and
// UndefinedBehaviorSanitizer by scripts/test). Half the rounds change bytes
// anywhere; the other half put extreme numbers into fields, which files that
// still load carry into the queries.
TEST(CalFileFuzz, DamagedFilesNeverCrashTheReaderOrTheQueries) {
  auto base = std::make_unique<LibraryState>();
  Scramble(*base, 4, 3, 7);
  base->shared.run.SweepLoaded = kFalse;
  const std::string good = FormatCalFile(*base);
  std::mt19937_64 rng(99);
  const char alphabet[] = "0123456789-+.,E\"#TRUEFALS\r\n x";
  const char* extremes[] = {"0",     "-0",     "1E+300", "-1E+300",    "1E-300", "3.4E+38", "-3.4E+38",
                            "32767", "-32768", "1024",   "3080000000", "2E+09",  "-1",      "1E+15",
                            "-1E-300"};
  int accepted = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      size_t at = rng() % text.size();
      if (round % 2 == 1) {
        // The field around `at`, whole; every other one among the settings
        // before the load table, which the per-point blocks would drown.
        if (e % 2 == 1) at %= std::min<size_t>(text.size(), 1000);
        size_t from = text.find_last_of(",\n", at), to = text.find_first_of(",\r", at);
        from = from == std::string::npos ? 0 : from + 1;
        if (to == std::string::npos || to < from) continue;
        text.replace(from, to - from, extremes[rng() % std::size(extremes)]);
        continue;
      }
      switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
        case 1: text.erase(at, 1 + rng() % 40); break;
        case 2: text.insert(at, std::string(1 + rng() % 5, alphabet[rng() % (sizeof(alphabet) - 1)])); break;
        case 3: text.resize(at); break;
      }
    }
    auto copy = std::make_unique<LibraryState>(*base);
    if (!ParseCalFile(text, *copy)) continue;
    ++accepted;
    EXPECT_GE(copy->shared.settings.NumPoints, 2);
    EXPECT_LE(copy->shared.settings.NumPoints, 1024);
    EXPECT_LE(copy->shared.cal.CalNumPoints, 1024);
    QueryEverything(*copy);
  }
  // Enough files load for the queries to see extreme values.
  EXPECT_GE(accepted, 60);
}

}  // namespace
}  // namespace qv::lib::testing
