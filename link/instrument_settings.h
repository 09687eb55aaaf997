#pragma once
// The settings exchanges the program and the automation library share: the
// averaging count, the dwell, the receiver offsets and mode, and what a sweep
// or a standard needs the instrument to hold. Each exists once, here; each
// deliverable calls it with its own Exchange (link/instrument_reads.h) and
// with parameters where the two differ. Every one keeps LinkState::holds by
// the rules of link/instrument_holds.h.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "link/instrument_reads.h"

namespace qv {

struct State;
struct Settings;
struct CalData;

// The averaging count a wanted value gives: the instrument sums 1 to 255
// readings, and every reply word is divided by the count, so nothing outside
// that range may ever become the count in effect.
std::int16_t AveragingCount(int wanted);
// The dwell byte of the settings: 1 long, 0 short.
int DwellByte(const Settings& set);

// How a deliverable sends the averaging count.
struct AveragingRule {
  // The count is brought into range before the probe, so that a silent
  // instrument leaves no count the sweeps would divide by (the program);
  // otherwise only once the probe was answered, and a failed call changes
  // nothing (the library).
  bool countBeforeProbe = false;
  // A count sent ends the request for one (the library; the program's
  // callers decide that themselves).
  bool endsRequest = false;
  // Pause after the command.
  int pauseMs = 0;
};

// "Y8" and the count, after a probe; false when the probe went unanswered.
bool SendAverages(const Exchange& x, State& s, const AveragingRule& rule);
// "D" and the dwell byte, after a probe; false when the probe went unanswered.
bool SendDwellTime(const Exchange& x, State& s);

// The receiver dc offsets: the 20 MHz offset record (written when
// `recordEveryTime`, or while the offset history is empty), then "C", each
// after a probe. Offsets the instrument is not known to hold start the
// history afresh: another instrument's, or a reset one's, readings must not
// be smoothed into these. The reading leaves the receiver mode unknown.
// False when a probe or the reply failed (nothing stored then).
bool ReadReceiverOffsets(const Exchange& x, State& s, bool recordEveryTime);

// The program's receiver-mode commands for the calibration in force, in the
// order it sends them after an offset reading: "YF" for S11, else "YE" for
// S21, else "YG" for 12-term and then "YP" for S11+S21. Empty without a
// calibration type.
std::vector<std::string> ProgramReceiverModes(const CalData& cal);
// Sends each mode command followed by a probe; the instrument holds the last
// one once every probe was answered. False at the first unanswered probe.
bool SendReceiverModes(const Exchange& x, State& s, const std::vector<std::string>& modes);

// What a deliverable sends before a sweep or a standard, where it differs.
struct HoldRoutines {
  // Its plan load (false when the instrument did not take the plan).
  std::function<bool()> sendPlan;
  AveragingRule averaging;
  // Its offset reading (ReadReceiverOffsets with its own record rule), with
  // whatever it sends after it; false when that failed.
  std::function<bool()> readOffsets;
};

// Sends whatever the instrument is not known to hold, in order: the plan, the
// averaging count, the dwell, the receiver offsets and the receiver `mode`
// (empty for a standard, which sends its own), each after a probe of its own;
// stops at the first that fails. True when everything is held.
bool EnsureInstrumentHolds(const Exchange& x, State& s, const HoldRoutines& r, const std::string& mode);

}  // namespace qv
