#pragma once
// Sweep record 0 as a scratch point. The signal generator and the hardware
// diagnostics of both deliverables write one frequency there, start
// continuous output at it with "Z", and then write the plan's start back, so
// that the next sweep finds its plan whole. Between the two writes the
// instrument's record 0 is not the plan's: the plan counts as not held
// (LinkState::holds) until the write that puts it back went out after an
// answered probe. An instrument that stops answering on the way may keep the
// scratch record, and the next sweep then sends the plan again instead of
// measuring its first point at the scratch frequency.

namespace qv {

struct Exchange;
struct Instrument;
struct State;

// "W", 22, 0, 2 in one piece, then the 22 bytes of record 0 as SynthTable
// holds it, one at a time: the record goes to sweep-memory address 2.
void WriteRecordZero(const Exchange& x, const Instrument& ins);
// "Z" and the byte 0: continuous output at record 0.
void SendCwAtRecordZero(const Exchange& x);

// Record 0 lent out and given back, with the one rule for what the
// instrument holds meanwhile (the lock test of the diagnostics uses these
// too). BorrowRecordZero writes SynthTable's record 0 as it is (the scratch
// frequency, after an answered probe); from then on the plan is not held.
// It answers whether the plan was held before.
bool BorrowRecordZero(const Exchange& x, State& s);
// SynthTable's record 0 back to the plan's start at Port1Level.
void PlanRecordZero(State& s);
// Writes the plan's record 0 (PlanRecordZero first) to the instrument. The
// plan is held again only when it was held before the borrow, the
// instrument answered every probe since (one that went unanswered may have
// lost what followed, this write among it), and nothing read on the way
// made the record forget it (a failed reply forgets everything).
void ReturnRecordZero(const Exchange& x, State& s, bool planWasHeld, bool everyProbeAnswered);

enum class CwOutcome {
  Running,               // the output runs; record 0 is the plan's again
  NoAnswerBeforeWrite,   // nothing was sent; nothing runs
  NoAnswerBeforeOutput,  // the record went out, the output did not start
  NoAnswerBeforeRestore  // the output runs; the instrument's record 0 may still hold it
};

// Continuous output at `freqHz` and `levelDbm` from record 0, each step
// after a probe of its own, stopping at the first probe not answered;
// record 0 is then put back to the plan's start at Port1Level. Port1Level is
// never changed, and SynthTable's record 0 is the plan's again on every way
// out.
CwOutcome OutputCwAtRecordZero(const Exchange& x, State& s, double freqHz, double levelDbm);

}  // namespace qv
