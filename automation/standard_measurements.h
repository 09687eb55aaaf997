#pragma once
// The calibration window's standard measurements: raise the averaging,
// prompt for the standard, set the receiver mode, discard what is waiting on
// the line, trigger, read the counted reply and store each point's ratio,
// then give the client's averaging back (also when the measurement stops).

#include <cstdint>
#include <string>

#include "automation/context.h"

namespace qv::lib {

// Collects at least `count` characters; the inactivity time-out re-arms on
// every arrival, and the calibration window's progress bar follows. Sets
// CommError and NoResponse on a time-out.
std::string CalReadSerial(Context& c, std::int32_t count, double timeoutMs);

enum class ReflectionStandard {
  LoadS11, ShortS11, OpenS11,
  LoadAll, OpenAll, ShortAll,
  LoadBoth, OpenBoth, ShortBoth,
};

// Runs one measurement. True when the standard was stored; false after any
// message that ended it early (no plan, no answer, short reply), in which
// case the stored readings and the averaging count are as before.
bool MeasureReflectionStandard(Context& c, ReflectionStandard which);

enum class TransmissionStandard { ThruS21, ThruAll, ThruBoth, IsoS21, IsoBoth, IsoAll };

// The through and isolation measurements: the same sequence without a ready
// probe before the prompt, 25 ms per average. The throughs also keep the
// reflections read with the through connected (the window's ThruS11/ThruS22)
// and set ThruCalPresent. The two-port isolation takes one read (method 1)
// or two (method 2) with the device fitted.
bool MeasureTransmissionStandard(Context& c, TransmissionStandard which);

// The one-kit calibration measures each standard one port at a time, both
// ports against the port-1 kit, 100 ms per average. The load also records
// the leakage of its direction and probes the instrument before the prompt.
enum class PortStandard { Open, Short, Match };
bool MeasurePortStandard(Context& c, PortStandard which, bool port1);
// The characterised through: both transmissions and both reflections; sets
// ThruCalPresent.
bool MeasureCharacterisedThrough(Context& c);

}  // namespace qv::lib
