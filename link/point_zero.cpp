/*
 * Lends sweep record 0 for continuous output. The synth words for the scratch frequency are
 * computed into the instrument state, written after a probe, and started with "Z". They are then
 * recomputed for the plan's start and written back. Borrowing clears the held-plan flag before its
 * write. Returning sets the flag only when a copy of the holds, with the flag set, would hold the
 * plan.
 */
#include "link/point_zero.h"

#include <string>

#include "link/instrument_reads.h"
#include "link/state.h"
#include "link/sweep_table.h"

namespace qv {

void WriteRecordZero(const Exchange& x, const Instrument& ins) {
  x.send(std::string("W") + static_cast<char>(kSweepRecordSize) + std::string(1, '\0') + '\x02');
  for (char byte : SweepRecordBytes(ins, 0)) x.send(std::string(1, byte));
}

void SendCwAtRecordZero(const Exchange& x) { x.send(std::string("Z") + std::string(1, '\0')); }

bool BorrowRecordZero(const Exchange& x, State& s) {
  InstrumentHolds& holds = s.link.holds;
  const bool planHeld = holds.HoldsPlan(s.settings);
  // From here on a sweep would measure its first point at the scratch frequency.
  holds.plan = false;
  WriteRecordZero(x, s.instrument);
  return planHeld;
}

void PlanRecordZero(State& s) {
  ComputeSynthWords(s.settings.StartFreq, 0, s.settings.Port1Level, s.instrument);
}

void ReturnRecordZero(const Exchange& x, State& s, bool planWasHeld, bool everyProbeAnswered) {
  PlanRecordZero(s);
  WriteRecordZero(x, s.instrument);
  InstrumentHolds& holds = s.link.holds;
  InstrumentHolds restored = holds;
  restored.plan = true;
  // Testing a copy keeps the flag off if the holds changed meanwhile, such as being forgotten
  // after a failed reply.
  if (planWasHeld && everyProbeAnswered && restored.HoldsPlan(s.settings)) holds.plan = true;
}

CwOutcome OutputCwAtRecordZero(const Exchange& x, State& s, double freqHz, double levelDbm) {
  ComputeSynthWords(freqHz, 0, levelDbm, s.instrument);
  if (!x.probe()) {
    PlanRecordZero(s);
    return CwOutcome::NoAnswerBeforeWrite;
  }
  const bool planHeld = BorrowRecordZero(x, s);
  if (!x.probe()) {
    PlanRecordZero(s);
    return CwOutcome::NoAnswerBeforeOutput;
  }
  SendCwAtRecordZero(x);
  PlanRecordZero(s);
  // SynthTable already holds the plan's record again here; only the instrument's record 0 may keep
  // the scratch frequency.
  if (!x.probe()) return CwOutcome::NoAnswerBeforeRestore;
  ReturnRecordZero(x, s, planHeld, true);
  return CwOutcome::Running;
}

}  // namespace qv
