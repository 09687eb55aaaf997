#pragma once
// The library's measurement engine: one corrected sweep per Measure call.
// The drivers talk to the instrument; the decoders turn a whole reply into
// raw and corrected points with the program's per-point kernels.

#include <string>

#include "automation/context.h"

namespace qv::lib {

std::string MeasureDispatch(Context& c);

// Each decodes every complete point of `reply`, at most min(NumPoints, 1024),
// and returns "OK" or its overload text.
std::string ProcessS11Data(Context& c, const std::string& reply);
std::string ProcessS21Data(Context& c, const std::string& reply);
std::string ProcessS11S21Data(Context& c, const std::string& reply);
std::string ProcessAllData(Context& c, const std::string& reply);

// Marks the group-delay and time-domain results of all four parameters for
// recomputation.
void MarkDerivedStale(LibraryState& st);

}  // namespace qv::lib
