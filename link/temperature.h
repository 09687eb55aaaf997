#pragma once
// The receiver temperature "T", read alike by the program's periodic job,
// the library's member and the level sweeps of both deliverables.

#include <optional>

#include "link/instrument_reads.h"

namespace qv {

struct State;

// "T" after a probe: the receiver temperature in degC from the two bytes of a
// ten-bit reading (5 V over 1024 steps; the sensor gives 2.45 V at 0 degC
// and 49 mV more per degC). Nothing when the probe went unanswered or the
// reply was not two such bytes alone; NoResponse is set then, and a reply
// that failed forgets what the instrument holds (link/instrument_holds.h):
// it may have been reset, or still be sending. The caller says "No Response".
std::optional<float> ReadRxTemperature(const Exchange& x, State& s, double timeoutMs);

}  // namespace qv
