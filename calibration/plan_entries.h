#pragma once
// The rules for the sweep plan typed into a calibration window's plan frame,
// free of any window: the program's calibration window and the library's
// both apply them, each reading its own entry boxes.

#include <functional>

#include "link/state.h"
#include "link/sweep_table.h"

namespace qv {

// Sets StartFreq (rounded to 100 Hz) and StopFreq (rounded to 1 kHz) from
// the entries, given in units of FreqMultiplier, bringing each into the
// instrument's range with the message the operator sees ("Sweep Freq Set");
// then FreqStep as the unrounded step of NumPoints points.
void SetPlanFromEntries(Settings& set, double startEntry, double stopEntry);

// How many list entries down the point count moves when the operator would
// rather reduce the points than widen a span whose step is below the grid.
// No span at all needs the fewest points.
int PointReduction(double step);

// The span of NumPoints steps of 100 Hz from StartFreq (raised to the bottom
// of the range), moved back from the top of the range when it would end
// above it.
void WidenToMinimumSteps(Settings& set);

// The widening the operator asked for: the span of NumPoints steps of 100 Hz
// about the centre of the plan, start on the 100 Hz grid.
void WidenAboutCentre(Settings& set);

// What becomes of a plan whose rounded step is still below the grid (a span
// of a few kHz, or none at the top of the range): the instrument needs
// distinct frequencies.
enum class ShortSpan {
  // The smallest step, from the start or back from the top of the range.
  KeepSmallestStep,
  // The span grows as the operator's Yes to widening would have grown it.
  WidenAsAsked,
};

// The plan's final step (rounded to 100 Hz; the fixed time-domain plan for
// 1024 points) and the stop it gives.
void FinishPlanStep(Settings& set, ShortSpan rule);

// The first step of Apply: under an applied calibration the operator is
// asked whether to keep it for the new plan (its terms then follow the plan,
// CalSweepChanged set) or to let `drop` remove it. CalSweepChanged is
// cleared first; nothing is asked without an applied calibration, and one
// with no calibrated grid to keep its terms on (fewer than two points) is
// dropped unasked.
void AskToKeepCalibration(CalData& cal, const std::function<void()>& drop);

// A step still below the grid with fewer than 1024 points: the operator
// chooses between a wider span and fewer points. None: nothing to ask.
enum class ShortStepChoice { None, Widen, FewerPoints };
ShortStepChoice AskAboutShortStep(const Settings& set);

}  // namespace qv
