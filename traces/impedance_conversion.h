#pragma once
// Conversion of the held data (the last corrected sweep and the memory
// traces) between 50 ohm and the system impedance.

#include <optional>
#include <string>

#include "link/state.h"

namespace qv {

// Whole ohms from the entry; nullopt outside 10..200.
std::optional<float> ReadSystemImpedance(const std::string& entry);

// Back from SystemZ0 to 50 ohm: the corrected arrays and every stored
// memory trace (the memory copies are only read).
void ConvertHeldToFifty(State& s);

// From SystemZ0 to zsys: the corrected arrays with only what the applied
// calibration measures (the rest from 1e-6 defaults), and the memory traces
// through the memory copies.
void ConvertHeldTo(State& s, float zsys);

}  // namespace qv
