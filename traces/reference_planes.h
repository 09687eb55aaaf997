#pragma once
// Reference planes (port extensions) per S-parameter: the entry of the
// enhancement window converted to a length, and AutoRef, which measures the
// length from the mean phase slope of the active trace.

#include <string>

#include "link/state.h"

namespace qv {

constexpr double kSpeedOfLight = 299792458.0;

// The parameter of the active channel; the highest-numbered active channel
// counts, and none gives an empty text.
std::string ActiveParam(const State& s);

// The stored length of a parameter (0 for an unknown one).
double StoredRefLength(const Settings& set, const std::string& param);

// Stores a length and delay for one parameter; nothing for an unknown one.
void StoreRefPlane(Settings& set, const std::string& param, float length, float delay);

// The Apply step: unit and entry to RefPlaneLength/RefPlaneDelay, stored for
// the parameter.
void ApplyRefPlaneEntry(Settings& set, const std::string& param, const std::string& unit,
                        const std::string& entry);

// The length (metres) that removes the mean phase slope of the parameter's
// corrected trace; halved for the reflections (round trip).
double AutoRefLength(const State& s, const std::string& param);

}  // namespace qv
