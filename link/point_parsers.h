#pragma once
// Point parsers: they turn the receiver words streamed during a sweep into
// corrected S-parameters, one point at a time while the sweep still runs,
// and hand each point to the display channels.
//
// Each takes the text received since the sweep's trigger (one character per
// byte), processes every complete record beyond its counter and returns; a
// trailing partial record waits for the next call. Records beyond the plan's
// point count are ignored, so a confused stream can never write outside the
// arrays.

#include <string>

namespace qv {

struct Engine;
struct State;

constexpr double kOverloadVolts = 2.49;

// The frame decoding both deliverables share: each decodes record p of the
// stream into the raw and corrected arrays (point p + 1) and says which
// receivers it found overloaded; the caller reports overloads its own way.
struct PointOverload {
  bool port2 = false;
  bool port1 = false;
};
// Complete records of the stream, never more than the plan or the arrays hold.
int RecordsAvailable(const State& s, const std::string& stream, int size);
void DecodeS11Point(State& s, const std::string& stream, int p);
// keepEarlierS11: the renormalisation takes the reflection of earlier sweeps
// as it is and a real floor for S12; otherwise a negligible reflection and a
// complex floor.
PointOverload DecodeS21Point(State& s, const std::string& stream, int p, bool keepEarlierS11);
PointOverload DecodeS11S21Point(State& s, const std::string& stream, int p);
PointOverload DecodeAllPoint(State& s, const std::string& stream, int p);

// S11 type: trigger "M", 12-byte records, counter PointsDoneS11.
void ProcessS11Data(Engine& e, const std::string& stream);
// S21 type: trigger "S", 12-byte records, counter PointsDoneS21.
void ProcessS21Data(Engine& e, const std::string& stream);
// S11+S21 type: trigger "YO", 18-byte records, counter PointsDoneAll.
void ProcessS11S21Data(Engine& e, const std::string& stream);
// 12-term type: trigger "A", 36-byte records, counter PointsDoneAll.
void ProcessAllData(Engine& e, const std::string& stream);

}  // namespace qv
