/*
 * The three public routines share one pattern: each write to the instrument comes after a ready
 * probe, and point 0 of SynthTable is recomputed to the plan on every way out. OutputCwAtPointZero
 * goes through probe, record write, probe, "Z" and then RestorePointZero.
 */
#include "automation/cw_output.h"

#include <string>

#include "automation/engine.h"
#include "link/sweep_table.h"

namespace qv::lib {

namespace {
std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }
// A ready probe counts as answered whenever CheckReady returns anything other than "E", its reply
// to silence.
bool Answers(Context& c) { return CheckReady(c) != "E"; }
}  // namespace

void WritePointZeroRecord(Context& c) {
  SendString(c, "W" + Byte(kSweepRecordSize) + Byte(0) + Byte(2));
  for (char ch : SweepRecordBytes(c.state->shared.instrument, 0)) SendString(c, std::string(1, ch));
}

void SendCwAtPointZero(Context& c) { SendString(c, "Z" + Byte(0)); }

bool RestorePointZero(Context& c) {
  State& s = c.state->shared;
  // SynthTable is set back before the probe, so the table holds the plan even when the instrument
  // stays silent.
  ComputeSynthWords(s.settings.StartFreq, 0, s.settings.Port1Level, s.instrument);
  if (!Answers(c)) {
    s.run.SweepLoaded = kFalse;
    return false;
  }
  WritePointZeroRecord(c);
  return true;
}

CwOutcome OutputCwAtPointZero(Context& c, double freqHz, std::int16_t levelDbm) {
  State& s = c.state->shared;
  // The chosen level goes into the record only: Port1Level stays the plan's.
  ComputeSynthWords(freqHz, 0, levelDbm, s.instrument);
  auto backToPlan = [&] { ComputeSynthWords(s.settings.StartFreq, 0, s.settings.Port1Level, s.instrument); };

  if (!Answers(c)) {
    backToPlan();
    return CwOutcome::NoAnswerBeforeWrite;
  }
  WritePointZeroRecord(c);
  // From here on, the instrument's point 0 may hold the scratch record, so a failure also marks
  // the plan not loaded.
  if (!Answers(c)) {
    backToPlan();
    s.run.SweepLoaded = kFalse;
    return CwOutcome::NoAnswerBeforeOutput;
  }
  SendCwAtPointZero(c);
  return RestorePointZero(c) ? CwOutcome::Running : CwOutcome::NoAnswerBeforeRestore;
}

}  // namespace qv::lib
