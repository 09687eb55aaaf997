#pragma once
// Instrument-side settings and the two periodic receiver measurements. Each
// is one short conversation, called only when no sweep data is arriving.

#include <cstdint>

namespace qv {

struct Engine;

// The averaging count a wanted value gives: the instrument sums 1 to 255
// readings, and every reply word is divided by the count, so nothing outside
// that range may ever become the count in effect.
std::int16_t AveragingCount(int wanted);

// Receiver dc offsets, smoothed over the last readings.
void MeasureRxOffset(Engine& e);
// Receiver temperature into status panel 5.
void CheckRxTemperature(Engine& e);
// Sends the count in effect ("Y8"). The count is brought into 1..255 first,
// so it stays usable even when the instrument does not answer.
void SetAverages(Engine& e);
void SetDwellTime(Engine& e);
// Port-1 level code of every sweep point.
void SetPort1Level(Engine& e);
// Port-1 level code of one point (counted from 0).
void SetPointPort1Level(Engine& e, int point);

}  // namespace qv
