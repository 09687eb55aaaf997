#pragma once
// Removal of the embedding networks (fixtures, cables, adaptors) from each
// corrected sweep point: network 1 sits between analyser port 1 and the
// device, network 2 between the device and port 2. The analyser sees
// T(network 1) * T(device) * T(network 2), so the device is
// T(network 1)^-1 * T(measured) * T(network 2)^-1.
//
// One routine per sweep kind; p is the point counted from 0 and index p + 1
// of the corrected and fixture arrays is used. The callers test DeembedOn.

#include "link/state.h"

namespace qv {

// Reflection only: network 1 alone, when Fixture1On. Writes MeasS11.
void DeembedS11Point(State& st, int p);
// Transmission only. Writes MeasS21.
void DeembedS21Point(State& st, int p);
// Reflection and transmission. Writes MeasS11 and MeasS21.
void DeembedS11S21Point(State& st, int p);
// Full two-port. Writes all four corrected parameters.
void DeembedAllPoint(State& st, int p);

}  // namespace qv
