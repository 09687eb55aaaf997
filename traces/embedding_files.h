#pragma once
// Embedding networks (fixtures, adapters) read from Touchstone files and
// interpolated onto the sweep, for the parsers to remove from each point.

#include <optional>
#include <vector>

#include "link/state.h"
#include "traces/touchstone_import.h"

namespace qv {

// Natural cubic spline through knots x, y (same length n); the second
// derivatives.
std::vector<double> Spline2(const std::vector<double>& x, const std::vector<double>& y);

// The spline's value at xv; nullopt for a zero-width interval (equal
// neighbouring frequencies, or fewer than two knots).
std::optional<double> Splint2(const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& y2, double xv);

// Interpolates all eight columns of the table (rows 0..f.last) into the
// arrays of network 1 (side 0) or 2 (side 1). False, with the arrays partly
// written, on a zero-width spline interval.
bool InterpolateNetwork(State& s, int side, const TouchstoneFile& f, const TouchstoneTable& table);

}  // namespace qv
