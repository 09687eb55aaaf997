#pragma once
// Changes of the stored result on a client's request: data-and-memory maths
// with one level of undo, the automatic reference plane, and the system
// impedance with the conversion of the stored data.

#include <cstdint>
#include <string>

#include "automation/context.h"

namespace qv::lib {

// para "S11".."S22", func "/", "+", "-" or "RESTORE" (exact): "OK" or "Error".
std::string MemoryMath(Context& c, const std::string& para, const std::string& func);
// The fitted length of the parameter's reference plane as text, or "No Cal".
std::string AutoRefPlane(Context& c, const std::string& para);
// "OK", or "Error" on a run-time failure.
std::string SetSystemZ0(Context& c, std::int16_t sysZo, bool exMatch);

}  // namespace qv::lib
