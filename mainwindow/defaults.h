#pragma once
// Factory values of the shared settings, flags, tables and arrays (the
// colours among them come from the graph folder).

#include "graph/default_colours.h"

namespace qv {

struct State;

// Puts every setting that has a factory value into it; the others (layout,
// active channel, memory operation, averaging wanted, ...) keep theirs.
void ApplyDefaults(State& s);

}  // namespace qv
