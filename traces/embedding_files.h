#pragma once
// Embedding networks (fixtures, adapters) read from Touchstone files and
// interpolated onto the sweep, for the parsers to remove from each point.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// The message of a network whose frequencies leave a zero-width interval
// (two equal neighbouring frequencies, or a single row).
inline constexpr const char* kNetworkSplineError = "Cubic Spline data error";
inline constexpr const char* kNetworkSplineErrorTitle = "Load Measurements";

// What the program's and the automation library's readers do differently.
struct EmbeddingRules {
  // Pi of the dB/angle conversion (magnitude/angle always uses kShortPi).
  double dbAnglePi = kShortPi;
  // True: a parameter the file does not give is a perfect through (S11 =
  // S22 = 0, S21 = S12 = 1), so a one-port file is its reflection followed by
  // a plain connection, and all four parameters are written. False: only the
  // parameters of the file type are written (S11 for "1", S11 and S21 for
  // "21", all four for "2", S11 alone when the file has no type); the others
  // keep what the network's arrays held.
  bool throughWhereSilent = true;
  // True: three or more rows with two equal neighbouring frequencies are
  // refused as the file is read (no spline exists through them). False: they
  // reach the interpolation, which refuses only a sweep point that falls into
  // the zero-width interval.
  bool equalNeighboursFail = false;
};

// The program's reader.
inline constexpr EmbeddingRules kProgramEmbedding{};

// A network as its file gives it: rows 0..last of the table, every
// parameter as real/imaginary pairs.
struct EmbeddingNetwork {
  TouchstoneTable table{};
  int last = -1;
  std::string fileType;  // "1", "21", "2" or empty, from the last data line
  int columns = 8;       // data columns written onto the sweep, from column 1
};

// Reads a network file: the option line and data lines, the values turned
// into real/imaginary pairs and taken as they stand (the file's R is not
// used). Throws TouchstoneError for a file the reader cannot take.
EmbeddingNetwork ReadEmbeddingNetwork(std::string_view content, const EmbeddingRules& rules = kProgramEmbedding);

// Interpolates the network's columns onto the plan in force, into the arrays
// of network 1 (side 0) or 2 (any other side). False, with the arrays partly
// written, on a zero-width spline interval.
bool InterpolateNetwork(State& s, int side, const EmbeddingNetwork& net);

// InterpolateNetwork; a zero-width interval is shown as kNetworkSplineError
// before it returns false.
bool InterpolateOrReport(State& s, int side, const EmbeddingNetwork& net);

// The tables of the networks loaded (side 0 and 1), kept for a change of plan.
using KeptNetworks = std::array<std::unique_ptr<EmbeddingNetwork>, 2>;

// The plan in force has changed: each kept network whose flag (Fixture1On,
// Fixture2On) is set is interpolated again from its table, so its arrays
// match the new sweep points. One that cannot follow is reported and handed
// to switchOff, which takes it out of use.
void ReinterpolateNetworks(State& s, const KeptNetworks& networks, const std::function<void(int side)>& switchOff);

}  // namespace qv
