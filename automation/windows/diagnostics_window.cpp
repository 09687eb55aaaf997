#include "automation/windows/diagnostics_window.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <string>

#include "automation/engine.h"
#include "link/complex_math.h"
#include "link/point_zero.h"
#include "link/synth_lock.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/service_limits.h"

namespace qv::lib {

namespace {

constexpr int kReplyMs = 200;
constexpr int kTestAverages = 128;
constexpr double kLogMagFloor = 1e-10;  // the library's levels stop at -200 dB
// A silent probe ends each step of the lock test; no settling wait.
const LockTestRule kLockTest{true, 0, kReplyMs};

void Prompt(const char* text) {
  QApplication::beep();
  MsgBox(text, MsgButtons::OK, MsgStyle::Information, "Diagnostics");
}

}  // namespace

DiagnosticsTests::DiagnosticsTests(Context& context) : DiagnosticsLayout("Tests Results"), context_(context) {
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
}

void DiagnosticsTests::Command2_Click() { hide(); }

std::int16_t DiagnosticsTests::ReadLockStatus() {
  // A byte behind the answer makes it no answer: the lock status is not believed.
  return ReadLockByte(LibraryExchange(context_), kReplyMs, Holds(context_));
}

std::optional<std::int16_t> DiagnosticsTests::SynthLockTest(double freqHz) {
  // The level readings that follow rely on the output staying at freqHz.
  return qv::SynthLockTest(LibraryExchange(context_), context_.state->shared, freqHz, kLockTest);
}

std::optional<float> DiagnosticsTests::Level(bool reference, TextBox* test) {
  State& s = context_.state->shared;
  // Each receiver's words carry that receiver's own dc offset.
  const double offset = reference ? s.instrument.RxOffsetA : s.instrument.RxOffsetB;
  const LevelWords w = ReadLevelWords(LibraryExchange(context_), reference, kTestAverages,
                                      s.settings.NumAverages, offset, kReplyMs, s.link.holds);
  if (w.noAnswer) {
    Text5->SetText("No Response");
    return 1.0f;
  }
  if (w.refused) {
    test->SetText("No Response");
    return std::nullopt;
  }
  return static_cast<float>(LogMagDb(w.i, w.q, kLogMagFloor));
}

float DiagnosticsTests::ReadTestLevelDb() { return Level(false, Text5).value_or(1.0f); }
float DiagnosticsTests::ReadRefLevelDb() { return Level(true, Text5).value_or(1.0f); }

bool DiagnosticsTests::SetLevelAndOutput(double dbm) {
  State& s = context_.state->shared;
  s.settings.Port1Level = dbm;
  SetPort1Level(context_);
  if (CheckReady(context_) == "E") return false;
  SendCwAtRecordZero(LibraryExchange(context_));
  return true;
}

bool DiagnosticsTests::RunTests() {
  State& s = context_.state->shared;
  const auto locked = [](const std::optional<std::int16_t>& lock) { return lock.value_or(0) != 0; };

  // Synthesiser range: a lock failure at any frequency stays.
  Text1->SetText(locked(SynthLockTest(3e6)) ? kDiagnosticsOk : kLockFailureText);
  if (!locked(SynthLockTest(1.5e9))) Text1->SetText(kLockFailureText);
  if (!locked(SynthLockTest(3e9))) Text1->SetText(kLockFailureText);

  Prompt("Connect Port1 to Port2 with Low Loss Cable");

  // Port-1 level steps of 3 dB.
  const double userLevel = s.settings.Port1Level;
  if (!SetLevelAndOutput(-20)) return false;
  std::optional<float> previous = Level(false, Text3);
  if (!previous) return false;
  Text3->SetText(kDiagnosticsOk);
  for (int level = -17; level <= -2; level += 3) {
    if (!SetLevelAndOutput(level)) return false;
    const std::optional<float> current = Level(false, Text3);
    if (!current) return false;
    if (LevelStepFails(*previous, *current)) Text3->SetText(LevelStepFailureText(level));
    previous = current;
  }
  if (!SetLevelAndOutput(userLevel)) return false;

  // Receiver levels at 0 dBm.
  s.settings.Port1Level = 0;
  SetPort1Level(context_);
  Text4->SetText(kDiagnosticsOk);
  for (const ReceiverLevelCheck& check : ReceiverLevelChecks()) {
    SynthLockTest(check.freqHz);
    const std::optional<float> t = Level(false, Text4);
    const std::optional<float> r = t ? Level(true, Text4) : std::nullopt;
    if (!r) return false;
    if (TestLevelFails(check, *t)) Text4->SetText(check.testFailure);
    if (RefLevelFails(check, *r)) Text4->SetText(check.refFailure);
  }
  if (!SetLevelAndOutput(userLevel)) return false;

  Prompt("Remove Connection from Port1 to Port2");

  // Crosstalk with open ports, at the user's level.
  bool first = true;
  for (const CrosstalkCheck& check : LibraryCrosstalkChecks()) {
    SynthLockTest(check.freqHz);
    const std::optional<float> t = Level(false, Text5);
    if (!t) return false;
    const bool fails = CrosstalkFails(check, *t);
    if (first)
      Text5->SetText(fails ? check.failure : kDiagnosticsOk);
    else if (fails)
      Text5->SetText(check.failure);
    first = false;
  }

  // Receiver dc offsets as last measured.
  Text6->SetText(OffsetsOutsideLimit(s.instrument.RxOffsetA, s.instrument.RxOffsetB) ? "Exceeds Limit"
                                                                                     : kDiagnosticsOk);
  return true;
}

void DiagnosticsTests::Command1_Click() {
  State& s = context_.state->shared;
  for (TextBox* t : {Text1, Text3, Text4, Text5, Text6}) t->SetText(" -");
  const double keptLevel = s.settings.Port1Level;
  if (!RunTests()) {
    // The instrument went away mid-run, or a reading was refused: no
    // verdict is logged, and the user's level stays the plan's.
    s.settings.Port1Level = keptLevel;
    return;
  }

  const std::string entry =
      "Diagnostics Tests Started. " +
      DiagnosticsResultLines({Text1->Text(), Text3->Text(), Text4->Text(), Text5->Text(), Text6->Text()});
  const auto log = LibraryFolder() / (Format(s.instrument.SerialNumber, "0000") + "-log.txt");
  if (!AppendToFile(log, entry)) {
    EnsureFolder(LibraryFolder());
    AppendToFile(log, entry);
  }
  context_.state->lib.TestsDone = kTrue;
}

}  // namespace qv::lib
