#include "tools/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/complex_math.h"
#include "link/engine.h"
#include "link/instrument_log.h"
#include "link/instrument_reads.h"
#include "link/point_zero.h"
#include "link/settings_commands.h"
#include "link/synth_lock.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/cal_terms_export.h"
#include "tools/service_limits.h"

namespace qv {

namespace {

constexpr const char* kOk = kDiagnosticsOk;
constexpr const char* kLockFailure = kLockFailureText;
constexpr double kReplyMs = 200;
constexpr int kTestAverages = 128;
// The output and the restored record go out whatever their probes got; the
// synthesisers get a millisecond before the lock is asked for.
const LockTestRule kLockTest{false, 1, kBoundedReplyTimeoutMs};

void Prompt(Engine& e, const char* text) {
  e.ui.Beep();
  MsgBox(text, MsgButtons::OK, MsgStyle::Information, "Diagnostics");
}

}  // namespace

DiagnosticsTests::DiagnosticsTests(Forms& forms) : DiagnosticsLayout("Tests"), forms_(forms) {
  Command3 = new CommandButton("Cal Terms", this, "Click to save current calibration terms to disk");
  Buttons->insertWidget(1, Command3);
  setTabOrder(Command1, Command3);
  setTabOrder(Command3, Command2);
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Form_Load();
}

void DiagnosticsTests::Form_Load() { forms_.form1().Timer1.SetEnabled(false); }

void DiagnosticsTests::Command2_Click() {
  forms_.form1().Timer1.SetEnabled(true);
  hide();
}

void DiagnosticsTests::Command3_Click() {
  if (!ExportCalTerms(forms_.state)) Command2_Click();
}

std::int16_t DiagnosticsTests::ReadLockStatus() {
  // The instrument answers at once; one that went away must not hang the test.
  return ReadLockByte(LinkExchange(forms_.form1().link()), kBoundedReplyTimeoutMs, forms_.state.link.holds);
}

std::int16_t DiagnosticsTests::SynthLockTest(double freqHz) {
  Engine& e = forms_.form1().engine();
  e.link.EnsurePortOpen();
  return qv::SynthLockTest(LinkExchange(e.link), e.s, freqHz, kLockTest).value_or(0);
}

std::optional<float> DiagnosticsTests::Level(bool reference, TextBox* test) {
  Engine& e = forms_.form1().engine();
  const double offset = reference ? e.s.instrument.RxOffsetA : e.s.instrument.RxOffsetB;
  const LevelWords w =
      ReadLevelWords(LinkExchange(e.link), reference, kTestAverages,
                     std::min<int>(e.s.settings.NumAverages, 255), offset, kReplyMs, e.s.link.holds);
  if (w.noAnswer) {
    Text5->SetText("No Response");
    return 1.0f;
  }
  if (w.refused) {
    test->SetText("No Response");
    return std::nullopt;
  }
  return static_cast<float>(LogMagDb(w.i, w.q));
}

float DiagnosticsTests::ReadTestLevelDb() { return Level(false, Text5).value_or(1.0f); }
float DiagnosticsTests::ReadRefLevelDb() { return Level(true, Text5).value_or(1.0f); }

// SetPort1Level switches the periodic job on when it ends; the tests keep it off.
void DiagnosticsTests::SetLevel(double dbm) {
  Engine& e = forms_.form1().engine();
  e.s.settings.Port1Level = dbm;
  SetPort1Level(e);
  forms_.form1().Timer1.SetEnabled(false);
}

void DiagnosticsTests::SendCw() {
  Engine& e = forms_.form1().engine();
  e.link.CheckReady();
  SendCwAtRecordZero(LinkExchange(e.link));
}

bool DiagnosticsTests::RunTests() {
  Engine& e = forms_.form1().engine();
  Settings& set = e.s.settings;

  // 1. Synthesiser range.
  Text1->SetText(SynthLockTest(3e6) == 0 ? kLockFailure : kOk);
  if (SynthLockTest(1.5e9) == 0) Text1->SetText(kLockFailure);
  if (SynthLockTest(3e9) == 0) Text1->SetText(kLockFailure);

  Prompt(e, "Connect Port1 to Port2 with Low Loss Cable");

  // 3. Port-1 level steps of 3 dB at the plan's start frequency.
  const double userLevel = set.Port1Level;
  SetLevel(-20);
  SendCw();
  std::optional<float> previous = Level(false, Text3);
  if (!previous) return false;
  Text3->SetText(kOk);
  for (int level = -17; level <= -2; level += 3) {
    SetLevel(level);
    SendCw();
    const std::optional<float> current = Level(false, Text3);
    if (!current) return false;
    if (LevelStepFails(*previous, *current)) Text3->SetText(LevelStepFailureText(level));
    previous = current;
  }
  SetLevel(userLevel);
  SendCw();

  // 4. Receiver levels at 0 dBm.
  const double keptLevel = static_cast<std::int16_t>(CInt(set.Port1Level));
  SetLevel(0);
  Text4->SetText(kOk);
  for (const ReceiverLevelCheck& p : ReceiverLevelChecks()) {
    SynthLockTest(p.freqHz);
    const std::optional<float> t = Level(false, Text4);
    const std::optional<float> r = t ? Level(true, Text4) : std::nullopt;
    if (!r) return false;
    if (TestLevelFails(p, *t)) Text4->SetText(p.testFailure);
    if (RefLevelFails(p, *r)) Text4->SetText(p.refFailure);
  }
  SetLevel(keptLevel);
  SendCw();

  Prompt(e, "Remove Connection from Port1 to Port2");

  // 6. Crosstalk with open ports, at the user's level.
  bool first = true;
  for (const CrosstalkCheck& x : ProgramCrosstalkChecks()) {
    SynthLockTest(x.freqHz);
    const std::optional<float> t = Level(false, Text5);
    if (!t) return false;
    const bool fails = CrosstalkFails(x, *t);
    if (first)
      Text5->SetText(fails ? x.failure : kOk);
    else if (fails)
      Text5->SetText(x.failure);
    first = false;
  }

  // 7. Receiver dc offsets as the periodic job last measured them.
  Text6->SetText(kOk);
  if (OffsetsOutsideLimit(e.s.instrument.RxOffsetA, e.s.instrument.RxOffsetB))
    Text6->SetText("Exceeds Limit");
  return true;
}

void DiagnosticsTests::Command1_Click() {
  MainWindow& main = forms_.form1();
  Engine& e = main.engine();
  for (TextBox* t : {Text1, Text3, Text4, Text5, Text6}) t->SetText(" -");
  const double userLevel = e.s.settings.Port1Level;
  if (!RunTests()) {
    // A refused reading ends the run with its "No Response" and logs no
    // verdict. The level steps may have left another level set: the
    // instrument gets the user's back, as at the end of a step.
    if (e.s.settings.Port1Level != userLevel) {
      SetLevel(userLevel);
      SendCw();
    }
    return;
  }

  // 8. The log; the periodic job stays off until Exit.
  std::string entry =
      LogLine("Diagnostics Tests Started. ", main.StatusBar1->Panel(5), " ", LogDate(), LogTime());
  entry +=
      DiagnosticsResultLines({Text1->Text(), Text3->Text(), Text4->Text(), Text5->Text(), Text6->Text()});
  AppendLog(e.s.instrument.SerialNumber, entry);
}

}  // namespace qv
