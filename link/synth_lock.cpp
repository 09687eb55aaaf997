/*
 * Runs the diagnostic lock test: record 0 is computed for the test frequency and sent to the
 * instrument, continuous output starts from it, the lock byte is read, and then the plan's own
 * record 0 goes back. Each silent probe shows "No Response". Every probe and the lock reply from
 * the scratch record on must answer for ReturnRecordZero to be told so.
 */
#include "link/synth_lock.h"

#include "link/point_zero.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace qv {

namespace {

void NoResponse() { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, "Synth Test"); }

// "Y9" after a probe; nothing, with the message, when either failed.
std::optional<std::int16_t> LockByte(const Exchange& x, double timeoutMs, InstrumentHolds& holds) {
  const std::optional<int> lock = ReadLockStatus(x, timeoutMs, holds);
  if (!lock) {
    NoResponse();
    return std::nullopt;
  }
  return static_cast<std::int16_t>(*lock);
}

}  // namespace

std::int16_t ReadLockByte(const Exchange& x, double timeoutMs, InstrumentHolds& holds) {
  // A failed probe or reply reads as 0, the same as not locked.
  return LockByte(x, timeoutMs, holds).value_or(0);
}

std::optional<std::int16_t> SynthLockTest(const Exchange& x, State& s, double freqHz,
                                          const LockTestRule& rule) {
  // Overwrites SynthTable point 0 with the test frequency's record. Every exit below first calls
  // PlanRecordZero to restore it.
  ComputeSynthWords(freqHz, 0, s.settings.Port1Level, s.instrument);
  if (!x.probe()) {
    NoResponse();
    PlanRecordZero(s);
    return std::nullopt;
  }
  const bool planHeld = BorrowRecordZero(x, s);
  bool answered = x.probe();
  if (!answered && rule.everyProbeChecked) {
    NoResponse();
    PlanRecordZero(s);
    return std::nullopt;
  }
  SendCwAtRecordZero(x);
  if (rule.settleMs > 0) Delay(rule.settleMs);
  const std::optional<std::int16_t> lock = LockByte(x, rule.lockReplyMs, s.link.holds);
  // Under the program rule the output goes out even after the probe before it failed. That
  // failure, or a missing lock reply, still counts against the restore.
  answered = answered && lock;

  // Restores the table's point 0 before the restore probe, so the table matches the plan even when
  // that probe fails.
  PlanRecordZero(s);
  const bool restoreAnswered = x.probe();
  if (!restoreAnswered && rule.everyProbeChecked) {
    NoResponse();
    return lock.value_or(0);
  }
  ReturnRecordZero(x, s, planHeld, answered && restoreAnswered);
  return lock.value_or(0);
}

}  // namespace qv
