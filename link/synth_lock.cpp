#include "link/synth_lock.h"

#include <string>

#include "link/instrument_holds.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace qv {

namespace {

void NoResponse() { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, "Synth Test"); }

// Record 0 as SynthTable holds it, to sweep-memory address 2: the header in
// one piece, then the 22 bytes one at a time.
void WriteRecordZero(const Exchange& x, const Instrument& ins) {
  x.send(std::string("W") + static_cast<char>(kSweepRecordSize) + std::string(1, '\0') + '\x02');
  for (char byte : SweepRecordBytes(ins, 0)) x.send(std::string(1, byte));
}

bool SamePlan(const InstrumentHolds& a, const InstrumentHolds& b) {
  return a.startFreq == b.startFreq && a.freqStep == b.freqStep && a.numPoints == b.numPoints &&
         a.port1Level == b.port1Level;
}

// "Y9" after a probe; nothing, with the message, when either failed.
std::optional<std::int16_t> LockByte(const Exchange& x, double timeoutMs) {
  const std::optional<int> lock = ReadLockStatus(x, timeoutMs);
  if (!lock) {
    NoResponse();
    return std::nullopt;
  }
  return static_cast<std::int16_t>(*lock);
}

}  // namespace

std::int16_t ReadLockByte(const Exchange& x, double timeoutMs) { return LockByte(x, timeoutMs).value_or(0); }

std::optional<std::int16_t> SynthLockTest(const Exchange& x, State& s, double freqHz, const LockTestRule& rule) {
  const Settings& set = s.settings;
  InstrumentHolds& holds = s.link.holds;
  const auto planRecord = [&] { ComputeSynthWords(set.StartFreq, 0, set.Port1Level, s.instrument); };
  ComputeSynthWords(freqHz, 0, set.Port1Level, s.instrument);
  if (!x.probe()) {
    NoResponse();
    planRecord();
    return std::nullopt;
  }
  // From here on the instrument's record 0 may be the scratch one.
  const InstrumentHolds before = holds;
  holds.plan = false;
  WriteRecordZero(x, s.instrument);
  bool answered = x.probe();
  if (!answered && rule.everyProbeChecked) {
    NoResponse();
    planRecord();
    return std::nullopt;
  }
  x.send(std::string("Z") + std::string(1, '\0'));
  if (rule.settleMs > 0) Delay(rule.settleMs);
  const std::optional<std::int16_t> lock = LockByte(x, rule.lockReplyMs);
  answered = answered && lock;

  planRecord();
  const bool restoreAnswered = x.probe();
  if (!restoreAnswered && rule.everyProbeChecked) {
    NoResponse();
    return lock.value_or(0);
  }
  WriteRecordZero(x, s.instrument);
  // The plan is held again only when the instrument answered every probe
  // since the scratch record (one that did not may not have taken what
  // followed, the record put back among it), the record put back is the
  // held plan's own, its level too, and nothing on the way forgot what the
  // instrument holds.
  if (answered && restoreAnswered && before.HoldsPlan(set) && SamePlan(holds, before)) holds.plan = true;
  return lock.value_or(0);
}

}  // namespace qv
