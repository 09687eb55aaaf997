// The calibration standards when the instrument fails them, one table per
// routine's failures: the probe before the prompt and after the mode
// command, no plan, a probe whose answer is not looked at, the window's own
// Through and Isolation buttons, the one-kit type without through data, the
// averaging a client asked for while the window was not yet loaded, and the
// receiver offsets' "C" reply. Each row says what the operator is shown,
// that nothing of a failed step is stored, and the state it leaves.

#include <optional>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "automation/standard_measurements.h"
#include "automation/windows/calibration_window.h"
#include "automation/windows/window_host.h"
#include "calibration/iso_method.h"
#include "emulator/devices.h"

namespace qv::lib::testing {
namespace {

using Array = PointArray& (*)(Context&);
using Done = Flag CalibrationSteps::*;

// The client's side of the message boxes: each one is recorded, and a fault
// given for the prompt is put on the line while the operator connects the
// standard, so it meets the first exchange after the prompt.
struct Operator {
  emu::Emulator* emu = nullptr;
  std::optional<emu::Fault> atPrompt;
  std::vector<std::string> said;
};

int Answer(void* user, const char* style, const char* title, const char* text, const char*) {
  auto* o = static_cast<Operator*>(user);
  o->said.push_back(std::string(style) + "|" + title + "|" + text);
  if (std::string(style) == "information" && o->atPrompt) {
    o->emu->addFault(*o->atPrompt);
    o->atPrompt.reset();
  }
  return 1;
}

class StandardFailuresTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    ASSERT_EQ(q->SetFreqPlan(10.0, 10.0, std::int16_t(51), std::int16_t(0)), "OK");
    st().shared.kit.ThruDataPresent = kTrue;
    emu.connect(emu::devices::attenuator(6));
  }
  void TearDown() override { SetWindowDriver({}); }
  // The client's averaging count, taken by the instrument, and a line with
  // nothing of earlier exchanges left on it. Sending what a failed row left
  // the instrument not holding is made again should a busy machine keep the
  // emulator past a probe's time-out: that is not what the rows are about.
  void Averaging(std::int16_t count) {
    st().shared.settings.NumAverages = count;
    bool held = false;
    for (int attempt = 0; attempt < 3 && !held; ++attempt) held = EnsureInstrumentHolds(q->context());
    ASSERT_TRUE(held);
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    dialogs->log.clear();
    st().lib.CommError = kFalse;  // so ERRFLAG shows what the row's step left
  }
  CalibrationWindowModel& model() { return q->context().calibration; }
};

PointArray& StdLoad1(Context& c) { return c.state->shared.meas.StdLoad1Re; }
PointArray& StdLoad2(Context& c) { return c.state->shared.meas.StdLoad2Re; }
PointArray& StdOpen1(Context& c) { return c.state->shared.meas.StdOpen1Re; }
PointArray& StdShort1(Context& c) { return c.state->shared.meas.StdShort1Re; }
PointArray& StdShort2(Context& c) { return c.state->shared.meas.StdShort2Re; }
PointArray& ETF(Context& c) { return c.state->shared.cal.Terms.ETFRe; }
PointArray& EXF(Context& c) { return c.state->shared.cal.Terms.EXFRe; }
PointArray& EXF1(Context& c) { return c.state->shared.cal.Terms.EXF1Re; }
PointArray& EXR2(Context& c) { return c.state->shared.cal.Terms.EXR2Re; }
PointArray& ThruS11(Context& c) { return c.calibration.thru.ThruS11Re; }

// Each step of MeasCal that the instrument or the plan stops: the reply, the
// boxes in order (prompts included), what reached the instrument, and that
// the step's reading, done flag, averaging and isolation method are as they
// were. The S11+S21 through and isolation do not look at their probe's
// answer: a silent probe there still measures the standard.
TEST_F(StandardFailuresTest, EachStepEndsAtItsFailureWithNothingStored) {
  using S = CalibrationSteps;
  const emu::Fault silentProbe = emu::Fault::noReply("Q", 1);
  const struct Row {
    const char* name;
    const char* type;
    const char* standard;
    bool planLoaded;
    std::int16_t averages;
    std::optional<emu::Fault> atStart, atPrompt;
    const char* reply;
    std::vector<std::string> said;
    std::vector<std::string> sent;
    Array stored;
    Done done;
  } rows[] = {
      // The probe before the prompt.
      {"S11 load, silent before the prompt", "S11", "LOAD", true, 16, silentProbe, {}, "Error",
       {"critical|Load Cal|No Response"}, {"Q"}, StdLoad1, &S::LoadDone},
      {"two-port load, silent before the prompt", "ALL", "LOAD", true, 16, silentProbe, {}, "Error",
       {"critical|Load Cal|No Response"}, {"Q"}, StdLoad2, &S::LoadDone},
      {"S11+S21 load, silent before the prompt", "S11+S21", "LOAD", true, 16, silentProbe, {}, "Error",
       {"critical|Load Cal|No Response"}, {"Q"}, StdLoad1, &S::LoadDone},
      {"one-kit port-2 load, silent before the prompt", "ALLN", "LOADP2", true, 16, silentProbe, {}, "Error",
       {"critical|Load Cal|No Response"}, {"Q"}, StdLoad2, &S::LoadP2Done},
      // The probe after the mode command.
      {"S11+S21 load, silent after YP", "S11+S21", "LOAD", true, 16, {}, silentProbe, "Error",
       {"information|Load Cal|Matched Load on Port 1", "critical|Load Cal|No Response"}, {"Q", "YP", "Q"},
       StdLoad1, &S::LoadDone},
      // Probes whose answer is not looked at.
      {"S11+S21 through, silent after YP", "S11+S21", "THRU", true, 16, {}, silentProbe, "OK",
       {"information|Through Cal|Connect Through"}, {"YP", "Q", "YO", "Q"}, ThruS11, &S::ThroughDone},
      {"S11+S21 isolation, silent after YP", "S11+S21", "ISOLATION", true, 16, {}, silentProbe, "OK",
       {"information|Iso Cal|Terminate Ports 1 & 2"}, {"YP", "Q", "YO", "Q"}, EXF, &S::IsolationDone},
      {"S11+S21 open, silent after YP", "S11+S21", "OPEN", true, 16, {}, silentProbe, "OK",
       {"information|Open Cal|Open Circuit on Port 1 (0.00mm)"}, {"YP", "Q", "YO", "Q"}, StdOpen1, &S::OpenDone},
      // No plan: the routine's own title, nothing sent.
      {"S21 through, no plan", "S21", "THRU", false, 4, {}, {}, "Error", {"exclamation|Through Cal|Sweep Not Set"},
       {}, ETF, &S::ThroughDone},
      {"S21 isolation, no plan", "S21", "ISOLATION", false, 4, {}, {}, "Error",
       {"exclamation|Iso Cal|Sweep Not Set"}, {}, EXF, &S::IsolationDone},
      {"S11+S21 through, no plan", "S11+S21", "THRU", false, 4, {}, {}, "Error",
       {"exclamation|Through Cal|Sweep Not Set"}, {}, ThruS11, &S::ThroughDone},
      {"S11+S21 isolation, no plan", "S11+S21", "ISOLATION", false, 4, {}, {}, "Error",
       {"exclamation|Iso Cal|Sweep Not Set"}, {}, EXF, &S::IsolationDone},
      {"two-port through, no plan", "ALL", "THRU", false, 4, {}, {}, "Error",
       {"exclamation|Through Cal|Sweep Not Set"}, {}, ETF, &S::ThroughDone},
      {"two-port isolation 1, no plan", "ALL", "ISOLATION1", false, 4, {}, {}, "Error",
       {"exclamation|Iso Cal|Sweep Not Set"}, {}, EXF1, &S::IsolationDone},
      {"two-port isolation 2, no plan", "ALL", "ISOLATION2", false, 4, {}, {}, "Error",
       {"exclamation|Iso Cal|Sweep Not Set"}, {}, EXR2, &S::IsolationDone},
      {"one-kit port-1 open, no plan", "ALLN", "OPENP1", false, 4, {}, {}, "Error",
       {"exclamation|Open Cal|Sweep Not Set"}, {}, StdOpen1, &S::OpenP1Done},
      {"one-kit port-2 short, no plan", "ALLN", "SHORTP2", false, 4, {}, {}, "Error",
       {"exclamation|Short Cal|Sweep Not Set"}, {}, StdShort2, &S::ShortP2Done},
      {"one-kit port-1 load, no plan", "ALLN", "LOADP1", false, 4, {}, {}, "Error",
       {"exclamation|Load Cal|Sweep Not Set"}, {}, StdLoad1, &S::LoadP1Done},
      {"one-kit through, no plan", "ALLN", "THRU", false, 4, {}, {}, "Error",
       {"exclamation|Through Cal|Sweep Not Set"}, {}, ETF, &S::ThroughDone},
      {"S11 short, no plan", "S11", "SHORT", false, 4, {}, {}, "Error", {"exclamation|Short Cal|Sweep Not Set"}, {},
       StdShort1, &S::ShortDone},
  };
  Context& c = q->context();
  Settings& set = st().shared.settings;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Averaging(r.averages);
    st().shared.run.SweepLoaded = ToFlag(r.planLoaded);
    st().shared.cal.IsolationMethod = 1;
    st().shared.cal.ThruCalPresent = kFalse;
    set.CalAverages = 99;
    c.calibration.steps.ClearAll();
    PointArray& stored = r.stored(c);
    stored.Fill(7);
    if (r.atStart) emu.addFault(*r.atStart);
    Operator op{&emu, r.atPrompt, {}};
    std::string reply;
    {
      PromptHandler handler(&Answer, &op);
      reply = q->MeasCal(r.type, r.standard);
    }
    emu.clearFaults();
    EXPECT_EQ(reply, r.reply);
    EXPECT_EQ(op.said, r.said);
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    EXPECT_EQ(Transcript(true), r.sent);

    const bool ok = std::string(r.reply) == "OK";
    EXPECT_EQ(stored[5] != 7, ok) << "the step's reading";
    EXPECT_EQ(IsSet(c.calibration.steps.*(r.done)), ok) << "the step's done flag";
    EXPECT_EQ(set.NumAverages, r.averages);
    EXPECT_EQ(set.CalAverages, r.planLoaded ? 16 : 99);
    EXPECT_EQ(st().shared.cal.IsolationMethod, 1);
    const bool through = std::string(r.standard) == "THRU";
    EXPECT_EQ(IsSet(st().shared.cal.ThruCalPresent), ok && through);
    // A time-out is the client's to see; no plan leaves no trace.
    const bool timedOut = r.planLoaded && !ok;
    EXPECT_EQ(q->GetInfo("ERRFLAG"), timedOut ? "Error" : "OK");
  }
}

// The window's own Through and Isolation buttons: without a plan they ask
// for one, a reply lost ends in the routine's box, and either way the
// button's caption and done flag stay unmarked and an isolation method
// chosen for a failed isolation does not replace the one measured before.
TEST_F(StandardFailuresTest, TheWindowsThroughAndIsolationButtonsMarkOnlyAMeasuredStandard) {
  ASSERT_TRUE(WindowsShown());
  const struct Row {
    const char* name;
    OptionButton* Calibration::*type;
    CommandButton* Calibration::*button;
    bool planLoaded;
    std::optional<emu::Fault> fault;
    std::vector<std::string> said;
  } rows[] = {
      {"S21 through, no plan", &Calibration::Option4, &Calibration::Thru_Cal, false, {},
       {"exclamation|Through Cal|Set Freq Sweep First"}},
      {"S21 isolation, no plan", &Calibration::Option4, &Calibration::Iso_Cal, false, {},
       {"exclamation|Isolation Cal|Set Freq Sweep First"}},
      {"two-port isolation, no plan", &Calibration::Option5, &Calibration::Iso_Cal, false, {},
       {"exclamation|Isolation Cal|Set Freq Sweep First"}},
      {"S21 through, reply lost", &Calibration::Option4, &Calibration::Thru_Cal, true, emu::Fault::noReply("S", 1),
       {"information|Through Cal|Connect Through", "critical|Through Cal|No Response"}},
      {"S21 isolation, reply lost", &Calibration::Option4, &Calibration::Iso_Cal, true, emu::Fault::noReply("S", 1),
       {"information|Iso Cal|Terminate Ports 1 & 2", "critical|Iso Cal|No Response"}},
      {"S11+S21 through, reply lost", &Calibration::Option6, &Calibration::Thru_Cal, true,
       emu::Fault::noReply("YO", 1), {"information|Through Cal|Connect Through", "critical|Through Cal|No Response"}},
      {"S11+S21 isolation, reply lost", &Calibration::Option6, &Calibration::Iso_Cal, true,
       emu::Fault::noReply("YO", 1), {"information|Iso Cal|Terminate Ports 1 & 2", "critical|Iso Cal|No Response"}},
      {"two-port through, reply lost", &Calibration::Option5, &Calibration::Thru_Cal, true,
       emu::Fault::noReply("A", 1),
       {"information|Through Cal|Connect Through (0.00 mm)", "critical|Through Cal|No Response"}},
      {"two-port isolation 2, reply lost", &Calibration::Option5, &Calibration::Iso_Cal, true,
       emu::Fault::noReply("A"),
       {"information|Iso Cal|DUT on Port 1, Matched load on Port 2 ", "critical|Iso Cal|No Response"}},
  };
  Calibration& w = ContextWindow<Calibration>(q->context());
  // The operator picks the two-step isolation whenever asked.
  int asked = 0;
  SetWindowDriver([&](QDialog& dialog) {
    ++asked;
    dynamic_cast<IsoMethod&>(dialog).Command2->Press();
  });
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Averaging(16);
    (w.*(r.type))->SetValue(true);
    model().steps.ClearAll();
    w.Refresh();
    st().shared.run.SweepLoaded = ToFlag(r.planLoaded);
    st().shared.cal.IsolationMethod = 1;
    asked = 0;
    if (r.fault) emu.addFault(*r.fault);
    CommandButton* button = w.*(r.button);
    button->Press();
    emu.clearFaults();
    EXPECT_EQ(Messages(), r.said);
    const bool chooses = r.planLoaded && r.type == &Calibration::Option5 && r.button == &Calibration::Iso_Cal;
    EXPECT_EQ(asked, chooses ? 1 : 0);
    EXPECT_EQ(button->text().toStdString(), r.button == &Calibration::Thru_Cal ? "Through" : "Isolation");
    EXPECT_FALSE(IsSet(model().steps.ThroughDone) || IsSet(model().steps.IsolationDone));
    EXPECT_EQ(st().shared.cal.IsolationMethod, 1);
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    if (!r.planLoaded) {
      EXPECT_TRUE(Transcript().empty());
    }
  }
}

// The one-kit type needs the port-1 kit's through data: the option without
// it selects the two-kit type instead, so does a port-1 kit without it
// loaded while the option is selected, and Apply Cal with the one-kit type
// and no through data computes nothing.
TEST_F(StandardFailuresTest, TheWindowsOneKitTypeWithoutThroughDataIsRefused) {
  const std::string refusal = "Cal kit (Port 1/2) does not have calibrated Thru Standard.";
  CalibrationWindowModel& w = model();
  CalData& cal = st().shared.cal;

  st().shared.kit.ThruDataPresent = kFalse;
  w.SelectType(WindowCalType::S11);
  w.steps.LoadDone = kTrue;
  w.SelectType(WindowCalType::NonInsertable);
  EXPECT_EQ(Messages(), std::vector<std::string>{"exclamation|Calibration|" + refusal});
  EXPECT_EQ(w.Type(), WindowCalType::Insertable);

  // Port-1 kit files with and without through data.
  CalKit& kit = st().shared.kit;
  ASSERT_EQ(q->SaveKit(TempFile("nothru.kit"), 1), "OK");
  kit.ThruDataPresent = kTrue;
  for (int row = 1; row <= 101; ++row) kit.ThruStdData(row, 1) = static_cast<float>(row * 30e6);
  ASSERT_EQ(q->SaveKit(TempFile("thru.kit"), 1), "OK");
  w.SelectType(WindowCalType::NonInsertable);
  w.steps.LoadP1Done = w.steps.LoadDone = kTrue;
  ASSERT_EQ(q->SelectKit(TempFile("thru.kit"), 1), "OK");
  EXPECT_EQ(w.Type(), WindowCalType::NonInsertable);
  ASSERT_EQ(q->SelectKit(TempFile("nothru.kit"), 1), "OK");
  EXPECT_EQ(w.Type(), WindowCalType::Insertable);
  EXPECT_FALSE(IsSet(w.steps.LoadDone)) << "the two-kit option's handler ran";
  EXPECT_TRUE(IsSet(w.steps.LoadP1Done));

  ASSERT_EQ(q->SelectKit(TempFile("thru.kit"), 1), "OK");
  w.SelectType(WindowCalType::NonInsertable);
  ASSERT_EQ(w.Type(), WindowCalType::NonInsertable);
  CalibrationSteps& d = w.steps;
  d.LoadDone = d.ShortDone = d.OpenDone = d.IsolationDone = d.ThroughDone = kTrue;
  kit.ThruDataPresent = kFalse;  // as a calibration file loaded since may leave it
  cal.CalS11On = kTrue, cal.Cal12TermOn = kFalse, cal.CalTypeName = "S11";
  const ErrorTerms before = cal.Terms;
  dialogs->log.clear();
  w.ApplyCal();
  EXPECT_EQ(Messages(), std::vector<std::string>{"exclamation|Apply Calibration|" + refusal});
  EXPECT_TRUE(IsSet(cal.CalS11On));
  EXPECT_FALSE(IsSet(cal.Cal12TermOn));
  EXPECT_EQ(cal.CalTypeName, "S11");
  EXPECT_TRUE(cal.Terms.EDFRe == before.EDFRe);
  EXPECT_TRUE(IsSet(d.ThroughDone) && IsSet(d.LoadDone)) << "the standards measured stay";
}

// Averaging a client asked for before the window was loaded is sent when it
// loads. A silent instrument says so under "Set Averages"; the count is the
// client's all the same, still pending, and not taken as held, so the next
// exchange that needs it sends it again.
TEST_F(StandardFailuresTest, AveragingPendingWhenTheWindowLoadsIsSentThen) {
  const struct Row {
    const char* name;
    std::optional<emu::Fault> fault;
    std::vector<std::string> said;
    std::vector<std::string> sent;
    bool held;
  } rows[] = {
      {"answered", {}, {}, {"Q", "Y8 8"}, true},
      {"silent", emu::Fault::noReply("Q", 1), {"critical|Set Averages|No Response"}, {"Q"}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A context whose calibration window has not loaded yet.
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
    ASSERT_EQ(FindEmulator(), 3);
    ASSERT_FALSE(model().Loaded());
    Settings& set = st().shared.settings;
    set.NumAverages = 2;
    set.AveragesWanted = 8;
    st().shared.run.AveragesRequest = kTrue;
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    dialogs->log.clear();
    if (r.fault) emu.addFault(*r.fault);
    model().Type();  // touching a control loads the window
    emu.clearFaults();
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    EXPECT_EQ(Messages(), r.said);
    EXPECT_EQ(Transcript(true), r.sent);
    EXPECT_EQ(set.NumAverages, 8);
    EXPECT_EQ(IsSet(st().shared.run.AveragesRequest), !r.held);
    EXPECT_EQ(st().shared.link.holds.averages == 8, r.held);
    EXPECT_EQ(q->GetInfo("ERRFLAG"), r.held ? "OK" : "Error");
  }
}

// The receiver offsets' reading: a "C" reply that never came or stopped
// short is no reading. "No Response" under "RX Offset", the offsets in use
// stay, the time-out shows in ERRFLAG, and the receiver mode is not taken as
// restored; the next reading on a clean line replaces the offsets.
TEST_F(StandardFailuresTest, AnOffsetReplyThatFailsStoresNoOffsets) {
  const struct Row {
    const char* name;
    emu::Fault fault;
    std::vector<std::string> sent;  // the commands' names
  } rows[] = {
      {"no probe answer", emu::Fault::noReply("Q", 1), {"Q"}},
      {"no reply", emu::Fault::noReply("C", 1), {"Q", "W", "Q", "C"}},
      {"a short reply", emu::Fault::shortReply("C", 4, 1), {"Q", "W", "Q", "C"}},
  };
  Instrument& ins = st().shared.instrument;
  emu.setReceiverOffsets(0.002, -0.003);
  ASSERT_EQ(q->GetInfo("DCOFF"), "OK");
  ASSERT_NE(ins.RxOffsetA, ins.RxOffsetB);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ins.RxOffsetA = ins.RxOffsetB = 0.01;
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    emu.clearTranscript();
    dialogs->log.clear();
    emu.addFault(r.fault);
    EXPECT_EQ(q->GetInfo("DCOFF"), "OK");  // judged on the offsets in use
    emu.clearFaults();
    EXPECT_EQ(Messages(), std::vector<std::string>{"critical|RX Offset|No Response"});
    EXPECT_EQ(ins.RxOffsetA, 0.01);
    EXPECT_EQ(ins.RxOffsetB, 0.01);
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    EXPECT_FALSE(st().shared.link.holds.offsets);
    ASSERT_TRUE(emu.waitUntilIdle(5000));
    std::vector<std::string> names;
    for (const emu::ReceivedCommand& c : emu.transcript()) names.push_back(c.name);
    EXPECT_EQ(names, r.sent);

    dialogs->log.clear();
    EXPECT_EQ(q->GetInfo("DCOFF"), "OK");
    EXPECT_TRUE(Messages().empty());
    // A failed reading forgets the offsets held, so the next one starts its
    // history afresh: it reads the instrument's own offsets, not a blend.
    EXPECT_NEAR(ins.RxOffsetA, 0.002, 1e-3);
    EXPECT_NEAR(ins.RxOffsetB, -0.003, 1e-3);
    EXPECT_TRUE(st().shared.link.holds.offsets);
  }
}

}  // namespace
}  // namespace qv::lib::testing
