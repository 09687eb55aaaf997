#pragma once
// One port's cal kit to and from a kit file by name (SaveKit, SelectKit):
// name, sex, offset and delay (singles), the open's C0..C3 (doubles), the
// load flag and table (MHz) and, for port 1, the through flag and table,
// then the bare end mark EOF. Port 1 is port 1; any other number is port 2.

#include <cstdint>
#include <functional>
#include <string>

#include "automation/context.h"

namespace qv::lib {

std::string FormatLibraryKit(const CalKit& kit, std::int16_t port);

// "OK", or "Error writing file " and the failure's description. The file is
// replaced whole or not at all.
std::string StoreKit(Context& c, const std::string& fileName, std::int16_t port);

// "OK" or "Error" (no message). Only a whole, valid file changes the kit; a
// missing, short or damaged one leaves every kit variable as it was. A
// port-1 file without through data clears ThruDataPresent. A loaded kit is
// announced through KitsChanged.
std::string RemLoadKit(Context& c, const std::string& fileName, std::int16_t port);

// The calibration window shows the two kit names and offers the one-kit
// two-port type only while the port-1 kit has through data. Whatever changes
// the kits (a kit loaded by name or in the cal-kit window, the cal-kit
// window's Apply) calls KitsChanged, which tells the calibration window's
// model and then the context's watcher (one per context; an empty one stops
// watching), so neither side needs the other's window.
void WatchKits(Context& c, std::function<void()> watcher);
void KitsChanged(Context& c);

}  // namespace qv::lib
