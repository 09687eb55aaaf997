#pragma once
// The frequency plan as the instrument holds it: one 22-byte record per point
// with the tuning words of the two reference clocks, the counter words of the
// four synthesisers and the two output-level codes with the band bits.

#include <functional>
#include <string>

#include "link/state.h"

namespace qv {

struct Engine;
struct Exchange;

constexpr int kSweepRecordSize = 22;

// The frequencies the instrument sweeps.
constexpr double kPlanMinFreq = 3e6;
constexpr double kPlanMaxFreq = 3.08e9;
// The instrument's frequency grid: no plan steps by less.
inline constexpr double kPlanMinStep = 100;

// The fewest points of a plan: a sweep of one point has no step, and the
// point of a frequency, the group delay and the calibration's interpolation
// all need one.
inline constexpr int kPlanMinPoints = 2;

// A plan the instrument can take, as the calibration window makes them: every
// number finite, kPlanMinPoints to kMaxPoints points, the start and the stop
// within the instrument's range, and every point start + k * step within the
// range too. The window rounds the step to 100 Hz, which may carry the last
// point up to 50 Hz a step past the top. The plan steps by at least
// kPlanMinStep and stops at its last point: the frequency of a point, the
// point of a frequency and the group delay all go through the step, and a
// step of 0 or a stop elsewhere gives infinite or wrong answers.
bool PlanFitsInstrument(double start, double stop, double step, int points);
constexpr int kOffsetRecordAddress = 32738;  // the 20 MHz record of the offset measurement

// Picks the port-1 level code (closest to `port1Level` in table 1) and the
// second level code (closest to Level2Target in table 2) for a frequency.
void SelectLevelCodes(double freq, double port1Level, Instrument& ins);

// Computes the record of `freq` into the SynthTable cells of point `point`
// (counted from 0), choosing the level codes first. A frequency outside the
// instrument's range gives a record of no use but never an undefined one.
void ComputeSynthWords(double freq, int point, double port1Level, Instrument& ins);

// The 22 record bytes of a point as computed into SynthTable.
std::string SweepRecordBytes(const Instrument& ins, int point);

// Computes the record of every point of the plan in `s.settings` into
// SynthTable. A point count outside 1..kMaxPoints is a SubscriptError.
void ComputePlanRecords(State& s);

// How one deliverable writes the plan: `x` gives its probe before the point
// count (on a cleared line) and its sender; `closeBlock` is its probe after
// each block, true only when the answer came alone: the instrument answers
// nothing to a block, so a byte in front of the answer means it took some of
// the plan for commands; `progress` shows 0 to 100.
struct PlanWriter {
  const Exchange& x;
  std::function<bool()> closeBlock;
  std::function<void(int)> progress;
};

// Writes the records computed for `s.settings` (ComputePlanRecords): the
// point count into sweep-memory addresses 0 and 1, then the records in
// 125-byte blocks from address 2, each closed by its probe. The plan held is
// forgotten first (the sweep memory may soon hold part of this plan and part
// of the one before) and recorded, with SweepLoaded, once the last block was
// answered. False when a probe failed; the caller reports it.
bool WritePlan(const PlanWriter& w, State& s);

// Computes every point of the plan and writes the table to the instrument
// (WritePlan). Sets SweepLoaded, and records the plan as held, on success;
// false (after its "No Response") when the instrument did not answer.
bool LoadFreqSweep(Engine& e);
// LoadFreqSweep without its message. A load that is the first exchange
// after a lost link lets the re-link send the plan, once.
bool SendFreqPlan(Engine& e);

// The calibration-status text after a plan or level change: the type of the
// calibration in force, with " ?" when the plan or the level differs from the
// calibration's. Empty when no calibration type is set (the panel keeps its text).
std::string CalStatusAfterChange(const State& s);

}  // namespace qv
