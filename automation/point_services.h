#pragma once
// Small instrument services of the library engine: the level of one sweep
// point and the receiver mode of the applied calibration.

#include <string>

#include "automation/context.h"

namespace qv::lib {

// Sends the port-1 level code of sweep point `point` (0-based) for the
// wanted Port1Level. False, after its message, when no plan is loaded or the
// instrument does not answer: the caller must not measure at that point then.
bool SetPointPort1Level(Context& c, int point);

// "OK", "No Cal" or "No Response".
std::string SetRxCalMode(Context& c);

}  // namespace qv::lib
