#pragma once
// Instrument-side settings and the two periodic receiver measurements. Each
// is one short conversation, called only when no sweep data is arriving.

namespace qv {

struct Engine;

// Receiver dc offsets, smoothed over the last readings.
void MeasureRxOffset(Engine& e);
// Receiver temperature into status panel 5.
void CheckRxTemperature(Engine& e);
void SetAverages(Engine& e);
void SetDwellTime(Engine& e);
// Port-1 level code of every sweep point.
void SetPort1Level(Engine& e);
// Port-1 level code of one point (counted from 0).
void SetPointPort1Level(Engine& e, int point);

}  // namespace qv
