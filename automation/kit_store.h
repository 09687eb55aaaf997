#pragma once
// One port's cal kit to and from a kit file by name (SaveKit, SelectKit):
// name, sex, offset and delay (singles), the open's C0..C3 (doubles), the
// load flag and table (MHz) and, for port 1, the through flag and table,
// then the bare end mark EOF. Port 1 is port 1; any other number is port 2.

#include <cstdint>
#include <string>

#include "automation/context.h"

namespace qv::lib {

std::string FormatLibraryKit(const CalKit& kit, std::int16_t port);

// "OK", or "Error writing file " and the failure's description. The file is
// replaced whole or not at all.
std::string StoreKit(Context& c, const std::string& fileName, std::int16_t port);

// "OK" or "Error" (no message). Only a whole, valid file changes the kit; a
// missing, short or damaged one leaves every kit variable as it was. A
// port-1 file without through data clears ThruDataPresent.
std::string RemLoadKit(Context& c, const std::string& fileName, std::int16_t port);

}  // namespace qv::lib
