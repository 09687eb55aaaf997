#pragma once
// Measurement of the calibration standards: each routine prompts for the
// standard, puts the instrument into the mode of the calibration type,
// triggers one sweep, reads the whole raw reply and stores one raw ratio per
// point. Nothing here computes error terms; Apply Cal does that from what
// these routines leave in the shared arrays and in the window's own arrays.
//
// The routines report their own failures with message boxes and return
// false; only a complete measurement (true) counts as a measured standard.
// An averaging count raised for a standard is put back, in the state and in
// the instrument, whichever way the routine ends.

#include <functional>
#include <string>

#include "link/state.h"

namespace qv {

struct Engine;

// Reflections seen while the through was connected; the calibration window
// keeps them for the whole run, nothing saves them.
struct ThroughReflections {
  PointArray ThruS11Re, ThruS11Im;  // port 1, source on port 1
  PointArray ThruS22Re, ThruS22Im;  // port 2, source on port 2
};

// What the routines work on: the engine (state, link, windows' services:
// Timer1 and the calibration window's progress bar) and the window's arrays.
struct CalMeasureContext {
  Engine& e;
  ThroughReflections& thru;
};

// Reads a standard's sweep reply of `count` bytes, re-arming the inactivity
// time-out on every arrival. Clears NoResponse first and sets it when the
// line stayed silent for longer than `timeoutMs`, when more than `count`
// bytes came (also within the settle time after them) or when a word exceeds
// what the instrument sums at NumAverages; a failed sweep is then stopped on
// the instrument (StopFailedSweep) before it returns. Returns what arrived
// (possibly more than `count`). Drives the progress bar with the share received, never to 100.
// The windows repaint while it waits; clicks and keys given meanwhile are
// dropped.
std::string CalReadSerial(Engine& e, int count, double timeoutMs);

// Reflection standards (S11 type: 12-byte records after "YF"/"M").
bool CalLoadS11(CalMeasureContext& c);
bool CalShortS11(CalMeasureContext& c);
bool CalOpenS11(CalMeasureContext& c);
// S11 + S21 type: 18-byte records after "YP", probe, "YO".
bool CalLoadBoth(CalMeasureContext& c);
bool CalShortBoth(CalMeasureContext& c);
bool CalOpenBoth(CalMeasureContext& c);
// Insertable two-port type: 36-byte records after "YG"/"A", both ports at once.
bool CalLoadAll(CalMeasureContext& c);
bool CalShortAll(CalMeasureContext& c);
bool CalOpenAll(CalMeasureContext& c);
// Non-insertable two-port type, one port at a time (port1 true: port 1).
bool Match_Cal4(CalMeasureContext& c, bool port1);
bool Open_Cal4(CalMeasureContext& c, bool port1);
bool Short_Cal4(CalMeasureContext& c, bool port1);

// Through and isolation standards.
bool CalThruS21(CalMeasureContext& c);
bool CalThruBoth(CalMeasureContext& c);
bool CalThruAll(CalMeasureContext& c);
bool ThruCal4(CalMeasureContext& c);
bool CalIsoS21(CalMeasureContext& c);
bool CalIsoBoth(CalMeasureContext& c);
// Isolation with the device fitted, by IsolationMethod (1 one read, 2 two reads).
bool CalIsoAll(CalMeasureContext& c);

// Inactivity time-outs of the reads, in ms.
double ShortRecordTimeoutMs(int numAverages, int numPoints);  // 12- and 18-byte records
double FullRecordTimeoutMs(int numAverages);                  // 36-byte records

}  // namespace qv
