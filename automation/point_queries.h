#pragma once
// The point queries of the stored results: one point of a corrected or a
// memory trace as "frequency,value" in one of the formats, with the group
// delay and time-domain caches and the smoothing of the corrected traces.

#include <cstdint>
#include <string>

#include "automation/context.h"

namespace qv::lib {

// Keywords exactly as given (the members upper-case them). "Error" for an
// unknown keyword, a point outside the plan, or "TD" that cannot be computed.
std::string FormatData(Context& c, const std::string& para, const std::string& measType, std::int16_t pnt);
std::string FormatMemData(Context& c, const std::string& para, const std::string& measType, std::int16_t pnt);

// Group delay in seconds of point `pnt`, recomputing the trace's array when
// it is stale; -1 for an unknown parameter.
double GroupDelayData(Context& c, const std::string& para, int pnt);

// Brings the time-domain response of `para` up to date: 0 ready, 1 when it
// is due and the plan does not have 1024 points. Marks the other three stale.
int TimeDomainResponse(Context& c, const std::string& para);

// FndPt's search; "Error" for a frequency off the plan, an unknown keyword
// or any point the query cannot format.
std::string FindPoint(Context& c, float freqMHz, const std::string& para, const std::string& measType,
                      const std::string& func);

}  // namespace qv::lib
