#pragma once
// Instrument-side settings and the two periodic receiver measurements. Each
// is one short conversation, called only when no sweep data is arriving.

#include <cstdint>
#include <string>

#include "link/instrument_settings.h"
#include "platform/messages.h"

namespace qv {

struct Engine;

// Receiver dc offsets, smoothed over the last readings, and the receiver
// mode of the calibration in force after them. Another model on the line
// has been reported by the port opening, and is not asked again.
void MeasureRxOffset(Engine& e);
// Receiver temperature into status panel 5.
void CheckRxTemperature(Engine& e);
// Sends the count in effect ("Y8"). The count is brought into 1..255 first,
// so it stays usable even when the instrument does not answer. False (after
// its "No Response") when the probe went unanswered.
bool SetAverages(Engine& e);
void SetDwellTime(Engine& e);
// The two without their messages and timers: the probe and the command,
// recorded as held (LinkState::holds) only when the probe was answered.
bool SendAverages(Engine& e);
bool SendDwellTime(Engine& e);
// Before a sweep or a standard: sends whatever the instrument is not known
// to hold (the plan, the averaging count, the dwell, the receiver offsets
// with the mode of the calibration in force, and the receiver `mode` the
// sweep is triggered in; a standard, which sends its own, gives none), each
// after its own probe. When one fails, nothing more is sent and "No
// Response" is shown under the caller's `title`: the caller must not sweep.
bool EnsureInstrumentHolds(Engine& e, const char* title, MsgStyle style = MsgStyle::Critical,
                           const std::string& mode = {});
// Port-1 level code of every sweep point (link/port1_level.h), with the
// program's timer and calibration status.
void SetPort1Level(Engine& e);
// Port-1 level code of one point (counted from 0); false when it was not sent.
bool SetPointPort1Level(Engine& e, int point);

}  // namespace qv
