// The reflection standard measurements through MeasCal: the conversation of
// each routine with the instrument, its failures, and an S11 calibration
// against the emulator's error model with a prompt handler that connects
// each standard the prompt asks for.

#include "automation/standard_measurements.h"

#include <algorithm>

#include "automation/library_test_support.h"
#include "automation/quorlink2_c.h"
#include "emulator/devices.h"
#include "link/complex_math.h"
#include "platform/clock.h"

namespace qv::lib::testing {
namespace {

// A standard's sweep reply is closed by a probe of its own before anything
// else is sent: `sent` with that probe behind each sweep trigger.
std::vector<std::string> WithClosingProbes(const std::vector<std::string>& sent) {
  std::vector<std::string> out;
  for (const std::string& command : sent) {
    out.push_back(command);
    if (command == "M" || command == "S" || command == "A" || command == "YO") out.push_back("Q");
  }
  return out;
}

class StandardsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(10.0, 10.0, std::int16_t(101), std::int16_t(0)), "OK");
    // An instrument found by FND is sent the dwell before its first
    // standard; a client that set it has sent it already.
    ASSERT_EQ(q->SetEnhance("DWEL", 0.5), "OK");
    st().shared.settings.NumAverages = 4;
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    dialogs->log.clear();
  }
  std::vector<std::string> Sent() {
    std::vector<std::string> out;
    for (const emu::ReceivedCommand& c : emu.transcript()) out.push_back(c.text(true));
    return out;
  }
};

TEST_F(StandardsTest, EachRoutineRaisesAveragesPromptsTriggersAndRestores) {
  struct Case {
    const char* type;
    const char* standard;
    std::vector<std::string> sent;  // between the raised and the restored averages
    const char* prompt;
    Flag CalibrationSteps::*done;
  } cases[] = {
      {"S11", "LOAD", {"Q", "YF", "M"}, "information|Load Cal|Matched Load on Port 1", &CalibrationSteps::LoadDone},
      {"s11", "short", {"YF", "M"}, "information|Short Cal|Short Circuit on Port 1 (5.00mm)",
       &CalibrationSteps::ShortDone},
      {"S11", "OPEN", {"YF", "M"}, "information|Open Cal|Open Circuit on Port 1 (5.00mm)", &CalibrationSteps::OpenDone},
      {"ALL", "LOAD", {"Q", "YG", "A"}, "information|Load Cal|Matched Load on Ports 1 & 2", &CalibrationSteps::LoadDone},
      {"ALL", "OPEN", {"YG", "A"}, "information|Open Cal|Open Circuit on Ports 1 and 2 (5.00 / 12.50mm)",
       &CalibrationSteps::OpenDone},
      {"ALL", "SHORT", {"YG", "A"}, "information|Short Cal|Short Circuit on Ports 1 and 2 (5.00 / 12.50mm)",
       &CalibrationSteps::ShortDone},
      {"S11+S21", "LOAD", {"Q", "YP", "Q", "YO"}, "information|Load Cal|Matched Load on Port 1",
       &CalibrationSteps::LoadDone},
      {"S11+S21", "OPEN", {"YP", "Q", "YO"}, "information|Open Cal|Open Circuit on Port 1 (5.00mm)",
       &CalibrationSteps::OpenDone},
      {"S11+S21", "SHORT", {"YP", "Q", "YO"}, "information|Short Cal|Short Circuit on Port 1 (5.00mm)",
       &CalibrationSteps::ShortDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.standard);
    st().shared.kit.Kit1Offset = 0.005f;
    st().shared.kit.Kit2Offset = 0.0125f;
    q->context().calibration.steps.ClearAll();
    emu.clearTranscript();
    dialogs->log.clear();
    ASSERT_EQ(q->MeasCal(c.type, c.standard), "OK");
    std::vector<std::string> want = {"Q", "Y8 16"};
    const std::vector<std::string> sent = WithClosingProbes(c.sent);
    want.insert(want.end(), sent.begin(), sent.end());
    want.push_back("Q");
    want.push_back("Y8 4");
    ASSERT_TRUE(emu.waitForCommands(want.size(), 5000));
    EXPECT_EQ(Sent(), want);
    EXPECT_EQ(Messages(), std::vector<std::string>{c.prompt});
    EXPECT_EQ(st().shared.settings.CalAverages, 16);
    EXPECT_EQ(st().shared.settings.NumAverages, 4);
    EXPECT_EQ(q->GetInfo("CALAVER"), "16");
    EXPECT_TRUE(IsSet(q->context().calibration.steps.*(c.done)));
    EXPECT_EQ(q->context().calibration.ProgressBar1().Value, 100);
  }
}

TEST_F(StandardsTest, AllLoadStoresBothLoadsAndTheLeakageOtherStandardsLeaveLeakageAlone) {
  ErrorTerms& t = st().shared.cal.Terms;
  Measurement& m = st().shared.meas;
  t.EXFRe[5] = t.EXRRe[5] = 99;
  m.StdLoad2Re[5] = 99;
  ASSERT_EQ(q->MeasCal("ALL", "OPEN"), "OK");
  EXPECT_EQ(t.EXFRe[5], 99);
  EXPECT_NE(m.StdOpen2Re[5], 0);
  ASSERT_EQ(q->MeasCal("ALL", "LOAD"), "OK");
  EXPECT_NE(t.EXFRe[5], 99);
  EXPECT_NE(t.EXRRe[5], 99);
  EXPECT_NE(m.StdLoad2Re[5], 99);
}

// A failed measurement is no standard: the done flag stays clear, the reply
// is "Error", ERRFLAG reports a time-out, and the client's averaging count
// comes back in the state and the instrument.
TEST_F(StandardsTest, FailedMeasurementLeavesTheStepUndoneAndRestoresTheAverages) {
  st().shared.meas.StdShort1Re[3] = 7;
  emu.setReadyAnswer('R');
  emu.addFault(emu::Fault::shortReply("M", 1000));
  ASSERT_EQ(q->MeasCal("S11", "SHORT"), "Error");
  EXPECT_EQ(st().shared.meas.StdShort1Re[3], 7);
  EXPECT_FALSE(IsSet(q->context().calibration.steps.ShortDone));
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  EXPECT_EQ(st().shared.settings.NumAverages, 4);
  while (Sent().back() != "Y8 4" && emu.waitForCommands(Sent().size() + 1, 5000)) {
  }
  EXPECT_EQ(Sent().back(), "Y8 4");
  EXPECT_EQ(Messages().back(), "critical|Short Cal|No Response");
}

// The words of a standard are divided by the count it is measured with: a
// raise of the averaging the instrument did not take (its probe unanswered,
// or answered with bytes behind it every time) measures nothing, stores
// nothing and answers "Error"; the client's count stays in force.
TEST_F(StandardsTest, AnAveragingRaiseTheInstrumentDidNotTakeMeasuresNothing) {
  struct Fault {
    const char* name;
    emu::Fault fault;
  };
  const Fault faults[] = {
      {"no answer to the probe", emu::Fault::noReply("Q", 1)},
      {"a byte behind each of three probe answers", emu::Fault::garbageAfterReply("Q", {'R'}, 3)},
  };
  Measurement& m = st().shared.meas;
  ErrorTerms& t = st().shared.cal.Terms;
  struct Standard {
    const char* type;
    const char* standard;
    PointArray* re;
    Flag CalibrationSteps::*done;
  };
  const Standard standards[] = {
      {"S11", "SHORT", &m.StdShort1Re, &CalibrationSteps::ShortDone},
      {"S11+S21", "OPEN", &m.StdOpen1Re, &CalibrationSteps::OpenDone},
      {"ALL", "THRU", &t.ETFRe, &CalibrationSteps::ThroughDone},
  };
  for (const Fault& f : faults) {
    for (const Standard& c : standards) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.type + " " + c.standard);
      q->context().calibration.steps.ClearAll();
      c.re->Fill(7);
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      emu.clearTranscript();
      dialogs->log.clear();
      emu.addFault(f.fault);
      EXPECT_EQ(q->MeasCal(c.type, c.standard), "Error");
      emu.clearFaults();
      EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
      EXPECT_EQ(Messages(), std::vector<std::string>{"critical|Set Averages|No Response"});
      ASSERT_TRUE(emu.waitUntilIdle(5000));
      for (const std::string& sent : Sent()) EXPECT_TRUE(sent == "Q") << sent << " sent";
      EXPECT_EQ((*c.re)[5], 7);
      EXPECT_FALSE(IsSet(q->context().calibration.steps.*(c.done)));
      EXPECT_EQ(st().shared.settings.NumAverages, 4);
      // Measured again on a clean line, the standard is taken at its count.
      dialogs->log.clear();
      EXPECT_EQ(q->MeasCal(c.type, c.standard), "OK");
      EXPECT_NE((*c.re)[5], 7);
      EXPECT_EQ(st().shared.settings.NumAverages, 4);
    }
  }
}

TEST_F(StandardsTest, RefusalsMeasureNothing) {
  struct Case {
    const char* type;
    const char* standard;
    const char* reply;
  } cases[] = {
      {"S11", "THRU", "Invalid request"}, {"S11", "ISOLATION", "Invalid request"},
      {"S21", "OPEN", "Invalid request"}, {"S21", "LOAD", "Invalid request"},
      {"ALLN", "ISOLATION", "Error"},     {"ALL", "MATCH", "Error"},
      {"S22", "OPEN", "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.standard);
    emu.clearTranscript();
    EXPECT_EQ(q->MeasCal(c.type, c.standard), c.reply);
    EXPECT_TRUE(Sent().empty());
  }
  // The basic isolation measures nothing and selects method 0.
  st().shared.cal.IsolationMethod = 2;
  EXPECT_EQ(q->MeasCal("ALL", "isolation0"), "OK");
  EXPECT_EQ(st().shared.cal.IsolationMethod, 0);
  EXPECT_TRUE(IsSet(q->context().calibration.steps.IsolationDone));
  EXPECT_TRUE(Sent().empty());
}

// The one-kit type measures one port at a time: each step fills only its
// own port's readings, and a standard counts as done once both ports have
// it (the loads also complete the isolation).
TEST_F(StandardsTest, OneKitStepsFillTheirPortAndCompleteAStandardWithTheSecondPort) {
  st().shared.kit.ThruDataPresent = kTrue;
  Measurement& m = st().shared.meas;
  ErrorTerms& t = st().shared.cal.Terms;
  ThroughReflections& th = q->context().calibration.thru;
  const std::vector<std::pair<const char*, PointArray*>> arrays = {
      {"StdOpen1", &m.StdOpen1Re},   {"StdOpen2", &m.StdOpen2Re}, {"StdShort1", &m.StdShort1Re},
      {"StdShort2", &m.StdShort2Re}, {"StdLoad1", &m.StdLoad1Re}, {"StdLoad2", &m.StdLoad2Re},
      {"EXF", &t.EXFRe},             {"EXR", &t.EXRRe},           {"ETF", &t.ETFRe},
      {"ETR", &t.ETRRe},             {"ThruS11", &th.ThruS11Re},  {"ThruS22", &th.ThruS22Re},
  };
  using S = CalibrationSteps;
  struct Case {
    const char* standard;
    std::vector<std::string> filled;
    std::vector<Flag S::*> doneAfter;  // every flag set once this step is taken
  } cases[] = {
      {"LOADP1", {"StdLoad1", "EXF"}, {&S::LoadP1Done}},
      {"loadp2", {"StdLoad2", "EXR"}, {&S::LoadP1Done, &S::LoadP2Done, &S::LoadDone, &S::IsolationDone}},
      {"OPENP2", {"StdOpen2"}, {&S::LoadP1Done, &S::LoadP2Done, &S::LoadDone, &S::IsolationDone, &S::OpenP2Done}},
      {"OPENP1",
       {"StdOpen1"},
       {&S::LoadP1Done, &S::LoadP2Done, &S::LoadDone, &S::IsolationDone, &S::OpenP2Done, &S::OpenP1Done,
        &S::OpenDone}},
      {"SHORTP1",
       {"StdShort1"},
       {&S::LoadP1Done, &S::LoadP2Done, &S::LoadDone, &S::IsolationDone, &S::OpenP2Done, &S::OpenP1Done, &S::OpenDone,
        &S::ShortP1Done}},
      {"SHORTP2",
       {"StdShort2"},
       {&S::LoadP1Done, &S::LoadP2Done, &S::LoadDone, &S::IsolationDone, &S::OpenP2Done, &S::OpenP1Done, &S::OpenDone,
        &S::ShortP1Done, &S::ShortP2Done, &S::ShortDone}},
      {"THRU",
       {"ETF", "ETR", "ThruS11", "ThruS22"},
       {&S::LoadP1Done, &S::LoadP2Done, &S::LoadDone, &S::IsolationDone, &S::OpenP2Done, &S::OpenP1Done, &S::OpenDone,
        &S::ShortP1Done, &S::ShortP2Done, &S::ShortDone, &S::ThroughDone}},
  };
  const std::vector<Flag S::*> all = {&S::LoadDone,    &S::ShortDone,   &S::OpenDone,   &S::LoadP1Done,
                                      &S::LoadP2Done,  &S::ShortP1Done, &S::ShortP2Done, &S::OpenP1Done,
                                      &S::OpenP2Done,  &S::IsolationDone, &S::ThroughDone};
  emu.setPort(1, emu::devices::reflection({0.3, 0.2}));
  emu.setPort(2, emu::devices::reflection({-0.2, 0.4}));
  st().shared.cal.ThruCalPresent = kFalse;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    for (const auto& a : arrays) (*a.second)[3] = 99;
    ASSERT_EQ(q->MeasCal("alln", c.standard), "OK");
    for (const auto& a : arrays) {
      const bool filled = std::find(c.filled.begin(), c.filled.end(), a.first) != c.filled.end();
      EXPECT_EQ((*a.second)[3] != 99, filled) << a.first;
    }
    const CalibrationSteps& d = q->context().calibration.steps;
    for (Flag S::*f : all) {
      const bool want = std::find(c.doneAfter.begin(), c.doneAfter.end(), f) != c.doneAfter.end();
      EXPECT_EQ(IsSet(d.*f), want) << "flag " << (std::find(all.begin(), all.end(), f) - all.begin());
    }
  }
  EXPECT_TRUE(IsSet(st().shared.cal.ThruCalPresent));
  EXPECT_EQ(st().shared.settings.NumAverages, 4);
}

// "ALLN" asks for the kit's through data before anything else, and knows only
// its per-port standards and the through.
TEST_F(StandardsTest, OneKitRefusalsMeasureNothing) {
  struct Case {
    bool thruData;
    const char* standard;
  } cases[] = {
      {false, "OPENP1"}, {false, "LOADP2"}, {false, "THRU"}, {true, "ISOLATION"},
      {true, "OPEN"},    {true, "LOADP3"},  {true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    st().shared.kit.ThruDataPresent = ToFlag(c.thruData);
    q->context().calibration.steps.ClearAll();
    emu.clearTranscript();
    dialogs->log.clear();
    EXPECT_EQ(q->MeasCal("ALLN", c.standard), "Error");
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(Messages().empty());
    const CalibrationSteps& d = q->context().calibration.steps;
    EXPECT_FALSE(IsSet(d.OpenP1Done) || IsSet(d.LoadP2Done) || IsSet(d.ThroughDone) || IsSet(d.IsolationDone));
  }
}

// The load probes the instrument before its prompt: a silent instrument ends
// it there, with the averaging given back and the step not done.
TEST_F(StandardsTest, OneKitLoadStopsAtASilentProbe) {
  st().shared.kit.ThruDataPresent = kTrue;
  st().shared.settings.NumAverages = 16;
  emu.addFault(emu::Fault::noReply("Q", 1));
  EXPECT_EQ(q->MeasCal("ALLN", "LOADP1"), "Error");
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|Load Cal|No Response"});
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  EXPECT_EQ(Sent(), std::vector<std::string>{"Q"});
  EXPECT_FALSE(IsSet(q->context().calibration.steps.LoadP1Done));
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
}

TEST_F(StandardsTest, WithoutAPlanNothingIsMeasured) {
  st().shared.run.SweepLoaded = kFalse;
  EXPECT_EQ(q->MeasCal("S11", "LOAD"), "Error");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Messages(), std::vector<std::string>{"exclamation|Load Cal|Sweep Not Set"});
}

// The operator's side: the prompt names a standard, the handler connects it.
int ConnectPromptedStandard(void* user, const char* style, const char*, const char* text, const char*) {
  auto* e = static_cast<emu::Emulator*>(user);
  const std::string t = text;
  if (std::string(style) != "information") return 1;
  if (t.rfind("Open", 0) == 0) e->setPort(1, emu::devices::open());
  else if (t.rfind("Short", 0) == 0) e->setPort(1, emu::devices::shortCircuit());
  else if (t.rfind("Matched Load", 0) == 0) e->setPort(1, emu::devices::load());
  return 1;
}

struct StaleByte {
  emu::Emulator* emu;
  Context* context;
};

// At the prompt a stray byte arrives from the line before the trigger.
int InjectStaleByte(void* user, const char*, const char*, const char*, const char*) {
  auto* s = static_cast<StaleByte*>(user);
  s->emu->injectBytes({0x5a});
  const double until = NowMs() + 5000;
  while (s->context->Port().BytesWaiting() == 0 && NowMs() < until) s->context->Port().WaitForBytes(10);
  return 1;
}

// The readings a standard stores, as (real, imaginary) array pairs.
using Readings = std::vector<std::pair<const PointArray*, const PointArray*>>;

// A byte arriving while the prompt is open must not shift the frames: the
// standard measures what it measures without it.
TEST_F(StandardsTest, AByteArrivingWhileThePromptIsOpenDoesNotShiftThePoints) {
  const struct {
    const char* type;
    const char* standard;
    Readings (*readings)(Context&);
  } rows[] = {
      {"S11", "SHORT", [](Context& c) -> Readings {
         const Measurement& m = c.state->shared.meas;
         return {{&m.StdShort1Re, &m.StdShort1Im}};
       }},
      {"S11+S21", "OPEN", [](Context& c) -> Readings {
         const Measurement& m = c.state->shared.meas;
         return {{&m.StdOpen1Re, &m.StdOpen1Im}};
       }},
      {"S11+S21", "SHORT", [](Context& c) -> Readings {
         const Measurement& m = c.state->shared.meas;
         return {{&m.StdShort1Re, &m.StdShort1Im}};
       }},
      {"S11+S21", "LOAD", [](Context& c) -> Readings {
         const Measurement& m = c.state->shared.meas;
         return {{&m.StdLoad1Re, &m.StdLoad1Im}};
       }},
      {"S11+S21", "THRU", [](Context& c) -> Readings {
         const ErrorTerms& t = c.state->shared.cal.Terms;
         const ThroughReflections& th = c.calibration.thru;
         return {{&t.ETFRe, &t.ETFIm}, {&th.ThruS11Re, &th.ThruS11Im}};
       }},
      {"S11+S21", "ISOLATION", [](Context& c) -> Readings {
         const ErrorTerms& t = c.state->shared.cal.Terms;
         return {{&t.EXFRe, &t.EXFIm}};
       }},
  };
  st().shared.settings.NumAverages = 16;
  emu.connect(emu::devices::attenuator(6));
  StaleByte stale{&emu, &q->context()};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.type) + " " + r.standard);
    ASSERT_EQ(q->MeasCal(r.type, r.standard), "OK");
    std::vector<std::pair<PointArray, PointArray>> clean;
    for (const auto& [re, im] : r.readings(q->context())) clean.emplace_back(*re, *im);
    {
      PromptHandler handler(&InjectStaleByte, &stale);
      ASSERT_EQ(q->MeasCal(r.type, r.standard), "OK");
    }
    const Readings now = r.readings(q->context());
    for (std::size_t k = 0; k < now.size(); ++k) {
      for (int i = 1; i <= 101; i += 10) {
        EXPECT_NEAR((*now[k].first)[i], clean[k].first[i], 1e-9) << "reading " << k << " point " << i;
        EXPECT_NEAR((*now[k].second)[i], clean[k].second[i], 1e-9) << "reading " << k << " point " << i;
      }
    }
  }
}

TEST_F(StandardsTest, OnePortCalibrationRecoversTheInstrumentsPortOneTerms) {
  const emu::OpenStandard open;
  CalKit& k = st().shared.kit;
  k.Kit1OpenC0 = open.c0, k.Kit1OpenC1 = open.c1, k.Kit1OpenC2 = open.c2, k.Kit1OpenC3 = open.c3;
  {
    PromptHandler handler(&ConnectPromptedStandard, &emu);
    for (const char* s : {"OPEN", "SHORT", "LOAD"}) ASSERT_EQ(q->MeasCal("S11", s), "OK") << s;
  }
  ASSERT_EQ(q->AppCal("S11"), "OK");
  const Settings& set = st().shared.settings;
  const ErrorTerms& t = st().shared.cal.Terms;
  for (int i = 1; i <= set.NumPoints; i += 10) {
    const double f = set.StartFreq + (i - 1) * set.FreqStep;
    const emu::ErrorTerms e = emu.errorTerms(f);
    EXPECT_LT(std::abs(Complex(t.EDFRe[i], t.EDFIm[i]) - e.fwd.ed), 1e-3) << f;
    EXPECT_LT(std::abs(Complex(t.ERFRe[i], t.ERFIm[i]) - e.fwd.er), 1e-3) << f;
    EXPECT_LT(std::abs(Complex(t.ESFRe[i], t.ESFIm[i]) - e.fwd.es), 1e-3) << f;
  }
}

TEST_F(StandardsTest, ThroughAndIsolationRoutinesTalkAsTheirTypeWants) {
  struct Case {
    const char* type;
    const char* standard;
    std::int16_t method;
    std::vector<std::string> sent;
    std::vector<std::string> prompts;
    Flag CalibrationSteps::*done;
  } cases[] = {
      {"S21", "THRU", 0, {"YE", "S"}, {"information|Through Cal|Connect Through"}, &CalibrationSteps::ThroughDone},
      {"S21", "ISOLATION", 0, {"YE", "S"}, {"information|Iso Cal|Terminate Ports 1 & 2"},
       &CalibrationSteps::IsolationDone},
      {"S11+S21", "THRU", 0, {"YP", "Q", "YO"}, {"information|Through Cal|Connect Through"},
       &CalibrationSteps::ThroughDone},
      {"S11+S21", "ISOLATION", 0, {"YP", "Q", "YO"}, {"information|Iso Cal|Terminate Ports 1 & 2"},
       &CalibrationSteps::IsolationDone},
      {"ALL", "THRU", 0, {"YG", "A"}, {"information|Through Cal|Connect Through (0.00 mm)"},
       &CalibrationSteps::ThroughDone},
      {"ALL", "ISOLATION1", 1, {"YG", "A"}, {"information|Iso Cal|DUT on Port 1, DUT on Port 2 "},
       &CalibrationSteps::IsolationDone},
      {"ALL", "ISOLATION2", 2, {"YG", "A", "YG", "A"},
       {"information|Iso Cal|DUT on Port 1, Matched load on Port 2 ",
        "information|Iso Cal|Matched load on Port 1, DUT on Port 2 "},
       &CalibrationSteps::IsolationDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.standard);
    q->context().calibration.steps.ClearAll();
    emu.clearTranscript();
    dialogs->log.clear();
    ASSERT_EQ(q->MeasCal(c.type, c.standard), "OK");
    std::vector<std::string> want = {"Q", "Y8 16"};
    const std::vector<std::string> sent = WithClosingProbes(c.sent);
    want.insert(want.end(), sent.begin(), sent.end());
    want.push_back("Q");
    want.push_back("Y8 4");
    ASSERT_TRUE(emu.waitForCommands(want.size(), 5000));
    EXPECT_EQ(Sent(), want);
    EXPECT_EQ(Messages(), c.prompts);
    EXPECT_EQ(st().shared.cal.IsolationMethod, c.method);
    EXPECT_TRUE(IsSet(q->context().calibration.steps.*(c.done)));
    EXPECT_EQ(st().shared.settings.NumAverages, 4);
  }
}

struct SilenceFrom {
  emu::Emulator* emu;
  const char* prompt;
};

// From the prompt that starts with the given text on, the sweeps go unanswered.
int SilenceSweepsFromPrompt(void* user, const char* style, const char*, const char* text, const char*) {
  auto* s = static_cast<SilenceFrom*>(user);
  if (std::string(style) == "information" && std::string(text).rfind(s->prompt, 0) == 0)
    s->emu->addFault(emu::Fault::noReply("A"));
  return 1;
}

// A two-port isolation that fails, at its first read or its second, leaves
// the isolation measured before in use: method, flag and readings.
TEST_F(StandardsTest, AFailedIsolationLeavesTheEarlierIsolationInUse) {
  const struct {
    const char* earlier;
    std::int16_t method;
    const char* failing;
    const char* silentFrom;
  } rows[] = {
      {"ISOLATION", 0, "ISOLATION2", "DUT on Port 1"},
      {"ISOLATION1", 1, "ISOLATION2", "Matched load on Port 1"},
      {"ISOLATION2", 2, "ISOLATION1", "DUT on Port 1"},
  };
  auto readings = [&] {
    const ErrorTerms& t = st().shared.cal.Terms;
    const Measurement& m = st().shared.meas;
    return std::vector<PointArray>{t.EXF1Re, t.EXF1Im, t.EXF2Re,    t.EXF2Im,    t.EXR1Re,    t.EXR1Im,
                                   t.EXR2Re, t.EXR2Im, m.IsoRefl1Re, m.IsoRefl1Im, m.IsoRefl2Re, m.IsoRefl2Im};
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.earlier) + " then " + r.failing);
    q->context().calibration.steps.ClearAll();
    emu.connect(emu::devices::attenuator(20));
    ASSERT_EQ(q->MeasCal("ALL", r.earlier), "OK");
    ASSERT_EQ(st().shared.cal.IsolationMethod, r.method);
    const std::vector<PointArray> before = readings();
    // Another device, so a read that got through would change the readings.
    emu.connect(emu::devices::through());
    SilenceFrom silence{&emu, r.silentFrom};
    {
      PromptHandler handler(&SilenceSweepsFromPrompt, &silence);
      EXPECT_EQ(q->MeasCal("ALL", r.failing), "Error");
    }
    emu.clearFaults();
    EXPECT_EQ(st().shared.cal.IsolationMethod, r.method);
    EXPECT_TRUE(IsSet(q->context().calibration.steps.IsolationDone));
    EXPECT_TRUE(readings() == before);
  }
}

// Every prompt of the two-port calibration connects what it names.
int ConnectTwoPortStandards(void* user, const char* style, const char*, const char* text, const char*) {
  auto* e = static_cast<emu::Emulator*>(user);
  const std::string t = text;
  if (std::string(style) != "information") return 1;
  auto both = [&](emu::OnePort p) {
    e->setPort(1, p);
    e->setPort(2, p);
  };
  if (t.rfind("Open", 0) == 0) both(emu::devices::open());
  else if (t.rfind("Short", 0) == 0) both(emu::devices::shortCircuit());
  else if (t.rfind("Matched Load", 0) == 0 || t.rfind("Terminate", 0) == 0) both(emu::devices::load());
  else if (t.rfind("Connect Through", 0) == 0) e->connect(emu::devices::through());
  return 1;
}

TEST_F(StandardsTest, FullTwoPortCalibrationRecoversTheInstrumentsTwelveTerms) {
  const emu::OpenStandard open;
  CalKit& k = st().shared.kit;
  k.Kit1OpenC0 = k.Kit2OpenC0 = open.c0, k.Kit1OpenC1 = k.Kit2OpenC1 = open.c1;
  k.Kit1OpenC2 = k.Kit2OpenC2 = open.c2, k.Kit1OpenC3 = k.Kit2OpenC3 = open.c3;
  {
    PromptHandler handler(&ConnectTwoPortStandards, &emu);
    for (const char* s : {"OPEN", "SHORT", "LOAD", "THRU", "ISOLATION"}) ASSERT_EQ(q->MeasCal("ALL", s), "OK") << s;
  }
  EXPECT_TRUE(Messages().empty());  // every prompt went to the client's handler
  ASSERT_EQ(q->AppCal("ALL"), "OK");
  const Settings& set = st().shared.settings;
  const ErrorTerms& t = st().shared.cal.Terms;
  auto at = [&](const PointArray& re, const PointArray& im, int i) { return Complex(re[i], im[i]); };
  for (int i = 1; i <= set.NumPoints; i += 10) {
    const double f = set.StartFreq + (i - 1) * set.FreqStep;
    const emu::ErrorTerms e = emu.errorTerms(f);
    SCOPED_TRACE(f);
    EXPECT_LT(std::abs(at(t.EDFRe, t.EDFIm, i) - e.fwd.ed), 1e-3);
    EXPECT_LT(std::abs(at(t.ESFRe, t.ESFIm, i) - e.fwd.es), 1e-3);
    EXPECT_LT(std::abs(at(t.ERFRe, t.ERFIm, i) - e.fwd.er), 1e-3);
    EXPECT_LT(std::abs(at(t.ELFRe, t.ELFIm, i) - e.fwd.el), 1e-3);
    EXPECT_LT(std::abs(at(t.ETFRe, t.ETFIm, i) - e.fwd.et), 1e-3);
    EXPECT_LT(std::abs(at(t.EDRRe, t.EDRIm, i) - e.rev.ed), 1e-3);
    EXPECT_LT(std::abs(at(t.ESRRe, t.ESRIm, i) - e.rev.es), 1e-3);
    EXPECT_LT(std::abs(at(t.ERRRe, t.ERRIm, i) - e.rev.er), 1e-3);
    EXPECT_LT(std::abs(at(t.ELRRe, t.ELRIm, i) - e.rev.el), 1e-3);
    EXPECT_LT(std::abs(at(t.ETRRe, t.ETRIm, i) - e.rev.et), 1e-3);
  }
}

// The response types against the instrument: "S21" keeps the through less
// the leakage; "S11+S21" finds port 2's match from the through's reflection.
TEST_F(StandardsTest, ResponseCalibrationsMatchTheInstrumentsTerms) {
  const emu::OpenStandard open;
  CalKit& k = st().shared.kit;
  k.Kit1OpenC0 = open.c0, k.Kit1OpenC1 = open.c1, k.Kit1OpenC2 = open.c2, k.Kit1OpenC3 = open.c3;
  {
    PromptHandler handler(&ConnectTwoPortStandards, &emu);
    for (const char* s : {"ISOLATION", "THRU"}) ASSERT_EQ(q->MeasCal("S21", s), "OK") << s;
    ASSERT_EQ(q->AppCal("S21"), "OK");
  }
  const Settings& set = st().shared.settings;
  const ErrorTerms& t = st().shared.cal.Terms;
  for (int i = 1; i <= set.NumPoints; i += 10) {
    const emu::ErrorTerms e = emu.errorTerms(set.StartFreq + (i - 1) * set.FreqStep);
    const Complex response = e.fwd.et / (1.0 - e.fwd.es * e.fwd.el);
    EXPECT_LT(std::abs(Complex(t.ETFRe[i], t.ETFIm[i]) - response), 1e-3) << i;
  }
  {
    PromptHandler handler(&ConnectTwoPortStandards, &emu);
    for (const char* s : {"OPEN", "SHORT", "LOAD", "ISOLATION", "THRU"}) ASSERT_EQ(q->MeasCal("S11+S21", s), "OK") << s;
    ASSERT_EQ(q->AppCal("S11+S21"), "OK");
  }
  const ThroughReflections& th = q->context().calibration.thru;
  for (int i = 1; i <= set.NumPoints; i += 10) {
    const emu::ErrorTerms e = emu.errorTerms(set.StartFreq + (i - 1) * set.FreqStep);
    EXPECT_LT(std::abs(Complex(th.ThruS11Re[i], th.ThruS11Im[i]) - e.fwd.el), 1e-3) << i;
    EXPECT_LT(std::abs(Complex(t.EDFRe[i], t.EDFIm[i]) - e.fwd.ed), 1e-3) << i;
  }
}


// --- Counts and time-outs against a scripted line ---------------------------

// A scripted instrument line. It answers "Q" at once with "R" and each
// trigger with the whole counted reply, every ratio in it 1, the last byte
// after a gap; with `stray`, a byte that nobody asked for arrives with each
// mode command. The line's clock is the one the reader uses, so the gap is
// measured against the reader's own time-out.
struct LineScript {
  int points = 0;
  int frame = 12;
  double gapMs = 0;
  bool stray = false;
  std::vector<std::string> sent;
  int replyBytesLeftAtWrite = 0;  // reply bytes still unread when a command went out
  double now = 0;                 // the simulated clock, in milliseconds

  struct Pending {
    double at;
    std::string bytes;
    bool reply;
  };
  std::vector<Pending> pending;

  void Reset(int frameBytes, double gap, bool strayByte) {
    frame = frameBytes, gapMs = gap, stray = strayByte;
    sent.clear();
    pending.clear();
    replyBytesLeftAtWrite = 0;
  }
  // One point: I words then Q words in each half, reference and receivers
  // alike, so every ratio is exactly 1 and a shifted frame is not.
  std::string Reply() const {
    const int group = frame == 12 ? 4 : 6;
    std::string r;
    for (int p = 0; p < points; ++p)
      for (int w = 0; w < frame / 3; ++w) r += std::string{w % group < group / 2 ? '\x0c' : '\x06', '\0', '\0'};
    return r;
  }
};

LineScript* gLine = nullptr;

class ScriptedLine : public SerialPort {
 public:
  void SetPortNumber(int n) override { number_ = n; }
  int PortNumber() const override { return number_; }
  bool SetSettings(std::string_view) override { return true; }
  void SetRtsHandshake(bool) override {}
  void SetBufferSizes(int, int) override {}
  bool Open() override { return true; }
  void Close() override {}
  bool IsOpen() const override { return true; }

  int BytesWaiting() override {
    int n = 0;
    for (const auto& p : gLine->pending)
      if (p.at <= NowMs()) n += static_cast<int>(p.bytes.size());
    return n;
  }
  std::string ReadAll() override {
    std::string out;
    const double now = NowMs();
    auto& q = gLine->pending;
    for (auto it = q.begin(); it != q.end();) {
      if (it->at <= now) {
        out += it->bytes;
        it = q.erase(it);
      } else {
        ++it;
      }
    }
    return out;
  }
  // The line runs on simulated time: a wait moves the clock on to the next
  // byte due or to the end of the wait, whichever comes first.
  bool WaitForBytes(int ms) override {
    if (BytesWaiting() > 0) return true;
    double next = NowMs() + ms;
    for (const auto& p : gLine->pending) next = std::min(next, p.at);
    gLine->now = std::max(gLine->now, next);
    return BytesWaiting() > 0;
  }
  bool Write(std::string_view bytes) override {
    const std::string text(bytes);
    for (const auto& p : gLine->pending)
      if (p.reply) gLine->replyBytesLeftAtWrite += static_cast<int>(p.bytes.size());
    gLine->sent.push_back(text.size() == 3 && text.rfind("Y8", 0) == 0
                              ? "Y8 " + std::to_string(static_cast<unsigned char>(text[2]))
                              : text);
    const double now = NowMs();
    if (text == "Q") {
      // The answer follows whatever is still on the line.
      double at = now;
      for (const auto& p : gLine->pending) at = std::max(at, p.at);
      gLine->pending.push_back({at, "R", false});
    }
    if (gLine->stray && (text == "YF" || text == "YE" || text == "YP" || text == "YG"))
      gLine->pending.push_back({now, "\x5a", false});
    if (text == "M" || text == "S" || text == "A" || text == "YO") {
      std::string reply = gLine->Reply();
      const std::string last = reply.substr(reply.size() - 1);
      reply.pop_back();
      gLine->pending.push_back({now, reply, true});
      gLine->pending.push_back({now + gLine->gapMs, last, true});
    }
    return true;
  }

 private:
  int number_ = 0;
};

std::unique_ptr<SerialPort> MakeScriptedLine() { return std::make_unique<ScriptedLine>(); }

// The scripted instrument holds the plan of `set`, one average, the short
// dwell and offsets already read.
void ScriptedInstrumentHolds(InstrumentHolds& holds, const Settings& set) {
  holds.Forget();
  holds.PlanTaken(set);
  holds.averages = 1;
  holds.dwell = 0;
  holds.offsets = true;
}

class ScriptedLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLine = &line;
    SetThreadClock([] { return gLine->now; });
    SetPortFactory(&MakeScriptedLine);
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    State& s = q->context().state->shared;
    s.link.CommPort = 3;
    s.run.SweepLoaded = kTrue;
    s.settings.NumPoints = static_cast<std::int16_t>(line.points = 7);
    s.instrument.RxOffsetA = s.instrument.RxOffsetB = 0;
    s.kit.ThruDataPresent = kTrue;
    s.kit.Kit1Offset = 0.001f;
    s.kit.Kit2Offset = 0.0125f;
    ScriptedInstrumentHolds(s.link.holds, s.settings);
  }
  void TearDown() override {
    q.reset();
    ResetThreadContext();
    SetPortFactory(nullptr);
    SetThreadClock(nullptr);
    gLine = nullptr;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const RecordedMessage& m : dialogs->log) out.push_back(std::string(StyleName(m.style)) + "|" + m.title + "|" + m.text);
    return out;
  }

  LineScript line;
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<Quorlink_02> q;
};

// Every standard routine: what it sends between raising the averaging to 16
// and giving the client's 4 back, the prompts, the bytes it waits for (the
// reply of points x frame bytes is taken whole), and its inactivity
// time-out of factor x 16 ms: a last byte that comes just under it completes
// the standard, one just over it fails the standard with the averaging
// given back. A byte left on the line before the trigger shifts nothing.
TEST_F(ScriptedLineTest, EachRoutineSendsCountsAndTimesOutAsItsTableSays) {
  using Array = PointArray& (*)(Context&);
  struct Case {
    const char* type;
    const char* standard;
    std::vector<std::string> sent;
    std::vector<std::string> prompts;  // information boxes: title|text
    int frame;
    int factor;
    const char* failure;
    Array stored;  // one array the routine fills
    Flag CalibrationSteps::*done;
  } cases[] = {
      {"S11", "LOAD", {"Q", "YF", "M"}, {"Load Cal|Matched Load on Port 1"}, 12, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdLoad1Re; }, &CalibrationSteps::LoadDone},
      {"S11", "SHORT", {"YF", "M"}, {"Short Cal|Short Circuit on Port 1 (1.00mm)"}, 12, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdShort1Re; }, &CalibrationSteps::ShortDone},
      {"S11", "OPEN", {"YF", "M"}, {"Open Cal|Open Circuit on Port 1 (1.00mm)"}, 12, 250, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdOpen1Re; }, &CalibrationSteps::OpenDone},
      {"ALL", "LOAD", {"Q", "YG", "A"}, {"Load Cal|Matched Load on Ports 1 & 2"}, 36, 250, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.EXRRe; }, &CalibrationSteps::LoadDone},
      {"ALL", "OPEN", {"YG", "A"}, {"Open Cal|Open Circuit on Ports 1 and 2 (1.00 / 12.50mm)"}, 36, 25,
       "No Response", [](Context& c) -> PointArray& { return c.state->shared.meas.StdOpen2Re; },
       &CalibrationSteps::OpenDone},
      {"ALL", "SHORT", {"YG", "A"}, {"Short Cal|Short Circuit on Ports 1 and 2 (1.00 / 12.50mm)"}, 36, 25,
       "No Response", [](Context& c) -> PointArray& { return c.state->shared.meas.StdShort2Re; },
       &CalibrationSteps::ShortDone},
      {"S11+S21", "LOAD", {"Q", "YP", "Q", "YO"}, {"Load Cal|Matched Load on Port 1"}, 18, 25, "No data",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdLoad1Re; }, &CalibrationSteps::LoadDone},
      {"S11+S21", "OPEN", {"YP", "Q", "YO"}, {"Open Cal|Open Circuit on Port 1 (1.00mm)"}, 18, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdOpen1Re; }, &CalibrationSteps::OpenDone},
      {"S11+S21", "SHORT", {"YP", "Q", "YO"}, {"Short Cal|Short Circuit on Port 1 (1.00mm)"}, 18, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdShort1Re; }, &CalibrationSteps::ShortDone},
      {"S21", "THRU", {"YE", "S"}, {"Through Cal|Connect Through"}, 12, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.ETFRe; }, &CalibrationSteps::ThroughDone},
      {"S21", "ISOLATION", {"YE", "S"}, {"Iso Cal|Terminate Ports 1 & 2"}, 12, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.EXFRe; }, &CalibrationSteps::IsolationDone},
      {"S11+S21", "THRU", {"YP", "Q", "YO"}, {"Through Cal|Connect Through"}, 18, 25, "No Response",
       [](Context& c) -> PointArray& { return c.calibration.thru.ThruS11Re; }, &CalibrationSteps::ThroughDone},
      {"S11+S21", "ISOLATION", {"YP", "Q", "YO"}, {"Iso Cal|Terminate Ports 1 & 2"}, 18, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.EXFRe; }, &CalibrationSteps::IsolationDone},
      {"ALL", "THRU", {"YG", "A"}, {"Through Cal|Connect Through (0.00 mm)"}, 36, 25, "No Response",
       [](Context& c) -> PointArray& { return c.calibration.thru.ThruS22Re; }, &CalibrationSteps::ThroughDone},
      {"ALL", "ISOLATION1", {"YG", "A"}, {"Iso Cal|DUT on Port 1, DUT on Port 2 "}, 36, 25, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.EXR1Re; }, &CalibrationSteps::IsolationDone},
      {"ALL", "ISOLATION2", {"YG", "A", "YG", "A"},
       {"Iso Cal|DUT on Port 1, Matched load on Port 2 ", "Iso Cal|Matched load on Port 1, DUT on Port 2 "}, 36, 25,
       "No Response", [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.EXR2Re; },
       &CalibrationSteps::IsolationDone},
      {"ALLN", "OPENP1", {"YG", "A"}, {"Open Cal|Open Circuit on Port 1  (1.00)"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdOpen1Re; }, &CalibrationSteps::OpenP1Done},
      {"ALLN", "OPENP2", {"YG", "A"}, {"Open Cal|Open Circuit on Port 2  (1.00)"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdOpen2Re; }, &CalibrationSteps::OpenP2Done},
      {"ALLN", "SHORTP1", {"YG", "A"}, {"Short Cal|Short Circuit on Port 1 (1.00)"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdShort1Re; }, &CalibrationSteps::ShortP1Done},
      {"ALLN", "SHORTP2", {"YG", "A"}, {"Short Cal|Short Circuit on Port 2 (1.00)"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdShort2Re; }, &CalibrationSteps::ShortP2Done},
      {"ALLN", "LOADP1", {"Q", "YG", "A"}, {"Load Cal|Matched Load on Port 1"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.EXFRe; }, &CalibrationSteps::LoadP1Done},
      {"ALLN", "LOADP2", {"Q", "YG", "A"}, {"Load Cal|Matched Load on Port 2"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.meas.StdLoad2Re; }, &CalibrationSteps::LoadP2Done},
      {"ALLN", "THRU", {"YG", "A"}, {"Through Cal|Connect through using Through Standard"}, 36, 100, "No Response",
       [](Context& c) -> PointArray& { return c.state->shared.cal.Terms.ETRRe; }, &CalibrationSteps::ThroughDone},
  };
  Context& c = q->context();
  Settings& set = c.state->shared.settings;
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.type) + " " + k.standard);
    const double timeoutMs = k.factor * 16.0;
    PointArray& stored = k.stored(c);
    auto run = [&](double gapMs, bool stray, double before) {
      set.NumAverages = 4;
      // The scripted instrument holds the plan again (a failed standard
      // made the library forget what it held).
      ScriptedInstrumentHolds(c.state->shared.link.holds, set);
      c.calibration.steps.ClearAll();
      for (int p = 1; p <= 7; ++p) stored[p] = before;
      line.Reset(k.frame, gapMs, stray);
      dialogs->log.clear();
      return q->MeasCal(k.type, k.standard);
    };

    EXPECT_EQ(run(0.7 * timeoutMs, true, 0), "OK");
    std::vector<std::string> want = {"Q", "Y8 16"};
    const std::vector<std::string> sent = WithClosingProbes(k.sent);
    want.insert(want.end(), sent.begin(), sent.end());
    want.insert(want.end(), {"Q", "Y8 4"});
    EXPECT_EQ(line.sent, want);
    std::vector<std::string> prompts;
    for (const std::string& p : k.prompts) prompts.push_back("information|" + p);
    EXPECT_EQ(Messages(), prompts);
    EXPECT_EQ(line.replyBytesLeftAtWrite, 0);  // the whole counted reply was taken, no more was waited for
    EXPECT_NEAR(stored[1], 1.0, 1e-12);
    EXPECT_NEAR(stored[7], 1.0, 1e-12);
    EXPECT_TRUE(IsSet(c.calibration.steps.*(k.done)));
    EXPECT_EQ(set.NumAverages, 4);

    EXPECT_EQ(run(1.5 * timeoutMs, false, 7), "Error");
    EXPECT_EQ(stored[1], 7);
    EXPECT_FALSE(IsSet(c.calibration.steps.*(k.done)));
    EXPECT_EQ(set.NumAverages, 4);
    EXPECT_EQ(line.sent.back(), "Y8 4");
    EXPECT_EQ(Messages().back(), std::string("critical|") + k.prompts.front().substr(0, k.prompts.front().find('|')) +
                                     "|" + k.failure);
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  }
}

// With the client's averaging already above 16 nothing is sent around the
// measurement, CalAverages takes the client's count and the time-out grows
// with it: a gap longer than the 16-average time-out still completes.
TEST_F(ScriptedLineTest, AveragingAboveSixteenIsKeptAndStretchesTheTimeOut) {
  struct Case {
    const char* type;
    const char* standard;
    std::vector<std::string> sent;
    int frame;
  } cases[] = {
      {"S11", "SHORT", {"YF", "M"}, 12},
      {"ALL", "THRU", {"YG", "A"}, 36},
  };
  Settings& set = q->context().state->shared.settings;
  const double timeoutMs = 25.0 * 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    set.NumAverages = 32;
    // The client's count is in the instrument already (a failed standard
    // before made the library forget what it held).
    InstrumentHolds& holds = q->context().state->shared.link.holds;
    ScriptedInstrumentHolds(holds, set);
    holds.averages = 32;
    line.Reset(c.frame, 0.7 * timeoutMs, false);
    EXPECT_EQ(q->MeasCal(c.type, c.standard), "OK");
    EXPECT_EQ(line.sent, WithClosingProbes(c.sent));
    EXPECT_EQ(set.CalAverages, 32);
    EXPECT_EQ(q->GetInfo("CALAVER"), "32");

    line.Reset(c.frame, 1.5 * timeoutMs, false);
    EXPECT_EQ(q->MeasCal(c.type, c.standard), "Error");
    // A reply that stopped part-way is followed by a probe the instrument
    // must answer alone before anything else goes out: the first answer
    // comes behind the reply's last byte, the second alone.
    std::vector<std::string> failed = c.sent;
    failed.insert(failed.end(), {"Q", "Q"});
    EXPECT_EQ(line.sent, failed);
    EXPECT_EQ(set.NumAverages, 32);
  }
}

}  // namespace
}  // namespace qv::lib::testing
