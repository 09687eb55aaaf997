#pragma once
// Sweep point 0 as a scratch record: the signal generator and the hardware
// diagnostics write one frequency there, start continuous output at it with
// "Z" and then write the plan's start frequency back, so the next sweep finds
// its plan intact. When the instrument stops answering before that rewrite,
// its sweep memory may still hold the scratch record: the plan then counts as
// not loaded, so the next measurement loads it again.

#include <cstdint>

#include "automation/context.h"

namespace qv::lib {

// "W", 22, 0, 2 and the 22 bytes of point 0's record as held in SynthTable.
void WritePointZeroRecord(Context& c);
// "Z" and the byte 0: continuous output at point 0.
void SendCwAtPointZero(Context& c);
// Point 0's record back to the plan's start frequency at Port1Level: in
// SynthTable always, in the instrument after a ready probe. False, with the
// plan marked not loaded, when the probe was not answered.
bool RestorePointZero(Context& c);

enum class CwOutcome {
  Running,               // output running, point 0 restored everywhere
  NoAnswerBeforeWrite,   // nothing was written; nothing runs
  NoAnswerBeforeOutput,  // the record went out, the output did not start
  NoAnswerBeforeRestore  // the output runs; the instrument's point 0 was not rewritten
};

// Continuous output at freqHz and levelDbm. Port1Level and point 0 of
// SynthTable are back to what they were on every way out; the plan is marked
// not loaded whenever the instrument's point 0 may hold the scratch record.
CwOutcome OutputCwAtPointZero(Context& c, double freqHz, std::int16_t levelDbm);

}  // namespace qv::lib
