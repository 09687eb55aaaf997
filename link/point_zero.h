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

#include <functional>

namespace qv {

struct Exchange;
struct Instrument;
struct State;

// "W", 22, 0, 2 in one piece, then the 22 bytes of record 0 as SynthTable
// holds it, one at a time: the record goes to sweep-memory address 2.
void WriteRecordZero(const Exchange& x, const Instrument& ins);
// "Z" and the byte 0: continuous output at record 0.
void SendCwAtRecordZero(const Exchange& x);

enum class CwOutcome {
  Running,               // the output runs; record 0 is the plan's again
  NoAnswerBeforeWrite,   // nothing was sent; nothing runs
  NoAnswerBeforeOutput,  // the record went out, the output did not start
  NoAnswerBeforeRestore  // the output runs; the instrument's record 0 may still hold it
};

// Continuous output at `freqHz` and `levelDbm` from record 0, each step
// after a probe of its own, stopping at the first probe not answered.
// `whileRunning` runs once the output was started, before record 0 is put
// back to the plan's start at Port1Level (the diagnostics read the lock
// there). Port1Level is never changed, and SynthTable's record 0 is the
// plan's again on every way out.
CwOutcome OutputCwAtRecordZero(const Exchange& x, State& s, double freqHz, double levelDbm,
                               const std::function<void()>& whileRunning = {});

}  // namespace qv
