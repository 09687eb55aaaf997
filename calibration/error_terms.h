#pragma once
// The error-term computations of the calibration types. Each reads the raw
// standards the measurements stored and the kits, and writes the term arrays
// of state.cal at points 1..NumPoints only; higher points keep their values.
// The window keeps ThruS11/ThruS22 and IsolationDone and passes them in.

#include "calibration/cal_kit.h"
#include "link/state.h"

namespace qv {

// One-port terms found from three raw ratios and the standards' models.
struct OnePortTerms {
  Complex Ed, Er, Es;
};
// Exact solution of m = Ed + Er G / (1 - Es G) for an open of reflection
// gOpen, a short of -1 and a load of reflection gLoad.
OnePortTerms SolveOnePort(Complex mOpen, Complex mShort, Complex mLoad, Complex gOpen, Complex gLoad);

// The port solution at point i (1-based) of the current plan: standards from
// the kit, three-standard solution, then source match and tracking rotated by
// the kit's offset delay (-2 x delay through ApplyElectricalDelay).
OnePortTerms PortSolution(const Settings& settings, const PortKit& kit, LoadModel& load, int point,
                          Complex mOpen, Complex mShort, Complex mLoad, bool floorCapacitance);

// "S11" and "S11 + S21": EDF, ERF, ESF from the port-1 standards and the
// port-1 kit; sets CalPresent.
void ComputeOnePortTerms(State& s);

// "S21": EXF := 0 without an isolation step, ETF := ETF - EXF.
void ComputeS21Terms(State& s, bool isolationDone);

// "S11 + S21", after ComputeOnePortTerms: EXF, ETF, and the port-2 match
// written into thruS11 (the window's through reflection arrays).
void ComputeBothTerms(State& s, bool isolationDone, PointArray& thruS11Re, PointArray& thruS11Im);

// "Insertable DUT(2 cal kits)": the twelve terms with the isolation model;
// sets CalPresent.
void ComputeAllTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                     const PointArray& thruS22Re, const PointArray& thruS22Im);

// "Non-insertable DUT (1 cal kit)": both ports with the port-1 kit and the
// kit's characterised through; sets CalPresent.
void ComputeAllNTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                      const PointArray& thruS22Re, const PointArray& thruS22Im);

}  // namespace qv
