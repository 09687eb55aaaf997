#pragma once
// The receiver dc offsets from the instrument's six-byte "C" reply: both
// channels smoothed over the last five readings and turned into volts.
// The program and the automation library read the offsets the same way.
#include <string>

#include "link/state.h"

namespace qv {

// `reply` holds at least six bytes.
void StoreRxOffsetReading(Instrument& ins, const std::string& reply);

}  // namespace qv
