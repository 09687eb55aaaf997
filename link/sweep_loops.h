#pragma once
// The four blocking sweep loops, one per calibration type. Each sweeps again
// and again until Stop or Exit clears SweepOn or the instrument falls silent,
// handing every completed point to its parser and carrying out, between two
// sweeps, the requests the user interface left for it.

namespace qv {

struct Engine;

void MeasureS11(Engine& e);
void MeasureS11S21(Engine& e);
void MeasureS21(Engine& e);
void MeasureAll(Engine& e);

// Points between two partial redraws for the next sweep.
int RedrawInterval(int numPoints, int numAverages);

}  // namespace qv
