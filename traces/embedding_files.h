#pragma once
// Embedding networks (fixtures, adapters) read from Touchstone files and
// interpolated onto the sweep, for the parsers to remove from each point.

#include <optional>
#include <string_view>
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

// A network as its file gives it: rows 0..last of the table, every
// parameter as real/imaginary pairs.
struct EmbeddingNetwork {
  TouchstoneTable table{};
  int last = -1;
};

// Reads a network file: the option line and data lines, the values turned
// into real/imaginary pairs and taken as they stand (the file's R is not
// used). A file with fewer than eight values a line leaves parameters out;
// those are a perfect through (S11 = S22 = 0, S21 = S12 = 1), so a one-port
// file is its reflection followed by a plain connection. Throws
// TouchstoneError for a file the reader cannot take.
EmbeddingNetwork ReadEmbeddingNetwork(std::string_view content);

// Interpolates all eight columns of the network onto the plan in force, into
// the arrays of network 1 (side 0) or 2 (side 1). False, with the arrays
// partly written, on a zero-width spline interval.
bool InterpolateNetwork(State& s, int side, const EmbeddingNetwork& net);

}  // namespace qv
