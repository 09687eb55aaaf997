#pragma once
// The library's reader of embedding networks (SetEnhance "DEM1", "DEM2"):
// the program's reader and spline with the library's rules, on a file the
// client names, without a dialog.

#include <cstdint>
#include <string>

#include "automation/context.h"

namespace qv::lib {

// Reads the network of side 0 (port 1) or any other side (port 2) from the
// named file and resamples it onto the plan in force. Only the parameters the
// file type gives are written; the others keep their arrays. "OK", or "Error"
// with that side's network switched off (arrays already written keep their
// new values).
std::string LoadEmbeddingNetwork(Context& c, std::int16_t side, const std::string& fileName);

// After a change of plan: the networks in use are interpolated onto the new
// points from the files' tables; one that cannot follow is reported and
// switched off.
void ReinterpolateEmbeddingNetworks(Context& c);

}  // namespace qv::lib
