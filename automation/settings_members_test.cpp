// SetEnhance, SetRef and the settings commands against the emulator.

#include <complex>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "link/sweep_table.h"

namespace qv::lib::testing {
namespace {

using V = Quorlink_02::Variant;

class SettingsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
  }
};

TEST_F(SettingsTest, SetEnhanceKeywordsAndTheirRanges) {
  const struct {
    const char* key;
    V value;
    const char* reply;
    std::vector<std::string> sent;  // transcript of the call
  } rows[] = {
      {"AVER", std::int16_t(0), "Error", {}},
      {"AVER", std::int16_t(255), "Error", {}},
      {"AVER", std::int16_t(254), "OK", {"Q", "Y8 254"}},
      {"aver", "1", "OK", {"Q", "Y8 1"}},
      {"POWR", std::int16_t(-5), "Error", {}},  // no plan loaded yet
      {"SMOO", 10.0f, "OK", {}},
      {"SMOO", 10.5f, "Error", {}},
      {"SMOO", 0.0f, "OK", {}},
      {"DWEL", 2.5f, "OK", {"Q", "D 1"}},
      {"DWEL", 2.4f, "OK", {"Q", "D 0"}},
      {"DWEL", "0.5", "OK", {"Q", "D 0"}},
      {"DEM1", "network.s2p", "Error", {}},
      {"FOO", std::int16_t(1), "Error", {}},
      {" AVER", std::int16_t(4), "Error", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.value.ToText());
    emu.clearTranscript();
    EXPECT_EQ(q->SetEnhance(r.key, r.value), r.reply);
    // Settings get no reply: wait until the emulator has read them.
    emu.waitForCommands(r.sent.size(), 2000);
    EXPECT_EQ(Transcript(), r.sent);
  }
  EXPECT_EQ(q->GetInfo("AVERSET"), "1");
  EXPECT_EQ(q->GetInfo("SMOOSET"), "0");
  EXPECT_EQ(q->GetInfo("DWELSET"), "0.5");
  EXPECT_EQ(emu.state().averages, 1);
}

TEST_F(SettingsTest, SmoothingRoundsHalvesToEvenAndSwitchesOnFromOnePercent) {
  const struct {
    float k;
    const char* set;
    bool on;
  } rows[] = {{2.5f, "2", true}, {3.5f, "4", true}, {0.4f, "0", false}, {0.5f, "0", false}, {10, "10", true}};
  for (const auto& r : rows) {
    ASSERT_EQ(q->SetEnhance("SMOO", r.k), "OK");
    EXPECT_EQ(q->GetInfo("SMOOSET"), r.set) << r.k;
    EXPECT_EQ(IsSet(st().lib.SmoothingOn), r.on) << r.k;
  }
}

TEST_F(SettingsTest, PortLevelSendsOneCodePerPointOnceAPlanIsLoaded) {
  ASSERT_EQ(q->SetFreqPlan(3.0, 29.97, std::int16_t(101), std::int16_t(0)), "OK");
  emu.clearTranscript();
  EXPECT_EQ(q->SetEnhance("POWR", std::int16_t(-7)), "OK");
  ASSERT_TRUE(emu.waitForCommands(2, 2000));
  const std::vector<emu::ReceivedCommand> t = emu.transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].name, "N");
  EXPECT_EQ(t[1].args.size(), 101u);  // "N" and 101 level bytes
  EXPECT_EQ(q->context().calibration.LvlCombo().ListIndex, 7);
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,-7");
  // The codes are those the plan's points need for -7 dBm.
  Instrument ins = st().shared.instrument;
  for (int i = 0; i < 101; i += 25) {
    SelectLevelCodes(3e6 + i * 29.97e6, -7, ins);
    EXPECT_EQ(t[1].args[size_t(i)], ins.Level1Code) << i;
  }
  EXPECT_EQ(q->SetEnhance("POWR", std::int16_t(1)), "Error");
  EXPECT_EQ(q->SetEnhance("POWR", std::int16_t(-21)), "Error");
  EXPECT_EQ(q->SetEnhance("POWR", std::int16_t(0)), "OK");
}

TEST_F(SettingsTest, ASilentInstrumentStillGetsOKButTheMessageIsShown) {
  emu.addFault(emu::Fault::noReply("Q"));
  EXPECT_EQ(q->SetEnhance("AVER", std::int16_t(16)), "OK");
  EXPECT_EQ(q->SetEnhance("DWEL", 2.5), "OK");
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"critical|Set Averages|No Response", "critical|Dwell Time Set|No Response"}));
  EXPECT_EQ(q->GetInfo("AVERSET"), "16");
  EXPECT_FALSE(IsSet(st().shared.settings.AveragesSent));
}

TEST_F(SettingsTest, TimeDomainWindowAndOptions) {
  const struct {
    const char* key;
    const char* value;
    const char* reply;
    const char* tdp;  // GetInfo "TDP" afterwards
  } rows[] = {
      {"TDTIME", "-5,161", "OK", "-5,161,0.162267833948135,Auto,KaiserB,5"},
      {"TDTIME", "0,0", "Error", nullptr},
      {"TDTIME", "10,5", "Error", nullptr},
      {"TDTIME", "-6,10", "Error", nullptr},
      {"TDTIME", "0,170", "Error", nullptr},
      {"TDTIME", "1,2,3", "Error", nullptr},
      {"TDP", "auto,rect,0", "OK", "-5,161,0.162267833948135,Auto,Rect"},
      {"TDP", "RES,50,KAISERB,6", "OK", "-5,161,0.162267833948135,Res,50,KaiserB,6"},
      {"TDP", "RES,-1,RECT", "Error", nullptr},
      {"TDP", "AUTO,KAISERB,11", "Error", nullptr},
      {"TDP", "AUTO, RECT,1", "Error", nullptr},
      {"TDP", "AUTO,HAMMING,1", "Error", "-5,161,0.162267833948135,Res,50,KaiserB,6"},
      {"TDP", "AUTO,RECT", "Error", nullptr},
      {"TDP", " short ,RaisedCos,1", "OK", "-5,161,0.162267833948135,Short,RaisedCos"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.value);
    EXPECT_EQ(q->SetEnhance(r.key, r.value), r.reply);
    if (r.tdp) {
      EXPECT_EQ(q->GetInfo("TDP"), r.tdp);
    }
  }
  EXPECT_EQ(st().shared.settings.TdKaiserOrder, 0);
  EXPECT_EQ(st().shared.settings.TdDcResistance, 0);
}

// A response computed under one time window or option set is not the answer
// under another: after a change the next query computes afresh.
TEST_F(SettingsTest, TimeDomainAnswersFollowTheirSettings) {
  const struct {
    const char* key;
    const char* first;
    const char* second;
  } rows[] = {
      {"TDTIME", "-5,161", "-2,40"},
      {"TDTIME", "0,100", "0,50"},
      {"TDP", "AUTO,RECT,1", "AUTO,KAISERB,6"},
      {"TDP", "SHORT,RAISEDCOS,1", "RES,50,RAISEDCOS,1"},
  };
  Settings& set = st().shared.settings;
  set.NumPoints = 1024;
  set.StartFreq = 3e6;
  set.FreqStep = 3e6;
  // A through with an echo 7 ns later, so the response changes along the window.
  Measurement& m = st().shared.meas;
  for (int p = 1; p <= 1024; ++p) {
    const double f = set.StartFreq + (p - 1) * set.FreqStep;
    const std::complex<double> v = 0.8 + 0.2 * std::polar(1.0, -2 * 3.14159265358979 * f * 7e-9);
    m.MeasS21Re[p] = v.real(), m.MeasS21Im[p] = v.imag();
  }
  auto answers = [&] {
    std::string all;
    for (int k = 1; k <= 1024; k += 73) all += q->GetData("S21", "TD", std::int16_t(k)) + ";";
    return all;
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.first + " then " + r.second);
    ASSERT_EQ(q->SetEnhance(r.key, r.second), "OK");
    st().lib.TdStaleS21 = kTrue;
    const std::string fresh = answers();
    ASSERT_EQ(q->SetEnhance(r.key, r.first), "OK");
    ASSERT_NE(answers(), fresh);
    ASSERT_EQ(q->SetEnhance(r.key, r.second), "OK");
    EXPECT_EQ(answers(), fresh);
  }
}

TEST_F(SettingsTest, ReferencePlaneLengthsAndDelays) {
  EXPECT_EQ(q->SetRef("S21", 0.1), "0");
  EXPECT_EQ(q->SetRef("s21", "?"), "0.1");
  EXPECT_FLOAT_EQ(st().shared.settings.S21RefDelay, float(0.1f / 299792458.0));
  const struct {
    V para, k;
    const char* reply;
  } rows[] = {{"S21", 10.0, "Error"},  {"S21", -10.0, "Error"}, {"S33", 1.0, "Error"},
              {"S12", -9.5, "0"},      {"S12", "?", "-9.5"},    {"S22", "far", "Error"},
              {"S11", "AUTO", "No Cal"}, {"S11", "?", "0"}};
  for (const auto& r : rows) EXPECT_EQ(q->SetRef(r.para, r.k), r.reply) << r.para.ToText() << " " << r.k.ToText();
  EXPECT_EQ(q->SetRef("S21", "?"), "0.1");
}

// The CW routine borrows the port-1 level and record 0 of the sweep table;
// whatever happens it gives both back.
TEST_F(SettingsTest, SignalGeneratorRestoresLevelAndFirstRecordWhenTheInstrumentFallsSilent) {
  ASSERT_EQ(q->SetFreqPlan(10.0, 1.0, std::int16_t(101), std::int16_t(-3)), "OK");
  Context& c = q->context();
  const std::string planRecord = SweepRecordBytes(st().shared.instrument, 0);

  emu.clearTranscript();
  EXPECT_EQ(SetSigGenCW(c, 1000.0f, 0), "OK");
  ASSERT_TRUE(emu.waitForCommands(6, 2000));  // the last record write gets no reply
  EXPECT_EQ(st().shared.settings.Port1Level, -3);
  EXPECT_EQ(SweepRecordBytes(st().shared.instrument, 0), planRecord);

  // The first probe is answered, then the instrument falls silent: the probe
  // after the CW record, before "Z", goes unanswered.
  emu.addFault(emu::Fault::silenceAfterBytes(1));
  emu.clearTranscript();
  EXPECT_EQ(SetSigGenCW(c, 1500.0f, -12), "Error");
  emu.clearFaults();
  // It fell silent after the CW record, not before: Q, the record, Q.
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", "W 22 0 2 [22]", "Q"}));
  EXPECT_EQ(st().shared.settings.Port1Level, -3);
  EXPECT_EQ(SweepRecordBytes(st().shared.instrument, 0), planRecord);

  EXPECT_EQ(SetSigGenCW(c, 2.5f, 0), "Error");
  EXPECT_EQ(SetSigGenCW(c, 100.0f, 1), "Error");
}

TEST_F(SettingsTest, SignalGeneratorFrequencyLivesInSinglePrecision) {
  ASSERT_EQ(q->SetFreqPlan(10.0, 1.0, std::int16_t(101), std::int16_t(0)), "OK");
  const struct {
    float mhz;
    double hz;
  } rows[] = {{2000.0001f, 2000000128.0}, {1234.5678f, 1234567808.0}, {1000.0f, 1e9}};
  for (const auto& r : rows) {
    emu.clearTranscript();
    ASSERT_EQ(SetSigGenCW(q->context(), r.mhz, 0), "OK");
    // Q, the CW record, Q, Z, Q and the plan's record again.
    ASSERT_TRUE(emu.waitForCommands(6, 2000));
    // The first record write carries the CW point; decode what was sent.
    const auto cmds = emu.transcript();
    const auto w = std::find_if(cmds.begin(), cmds.end(), [](auto& x) { return x.name == "W"; });
    ASSERT_NE(w, cmds.end());
    emu::RecordBytes rec{};
    std::copy(w->args.begin() + 3, w->args.end(), rec.begin());
    Instrument ins = st().shared.instrument;
    ComputeSynthWords(r.hz, 0, 0, ins);
    EXPECT_EQ(SweepRecordBytes(ins, 0), std::string(rec.begin(), rec.end())) << r.mhz;
  }
}

}  // namespace
}  // namespace qv::lib::testing

namespace qv::lib::testing {
namespace {

TEST_F(SettingsTest, ElectricalDelayRotatesAPointByItsFrequency) {
  ASSERT_EQ(q->SetFreqPlan(250.0, 1.0, std::int16_t(101), std::int16_t(0)), "OK");
  double re = 0, im = 0;
  ApplyElectricalDelay(q->context(), 1, 0, 1e-9, re, im, 1);
  EXPECT_NEAR(im, -1, 1e-13);  // 90 x 0.01745329 falls just short of a right angle
  EXPECT_NEAR(re, 2.3e-7, 0.1e-7);
  ApplyElectricalDelay(q->context(), 0.3, -0.4, 0, re, im, 50);
  EXPECT_NEAR(re, 0.3, 1e-6);
  EXPECT_NEAR(im, -0.4, 1e-6);
}

}  // namespace
}  // namespace qv::lib::testing
