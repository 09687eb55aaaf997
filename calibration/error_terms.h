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

// The models that set the automation library's terms apart from the
// program's; the defaults are the program's.
struct TermModel {
  // The open's reference impedance; 0 takes the system impedance.
  float OpenZ0 = 0;
  // Whether the reflection types ("S11", "S11 + S21") floor the open's
  // capacitance, as the two-port types always do.
  bool ReflectionFloorsCapacitance = false;
  // Whether the reflection types turn their terms back by the kit's offset.
  bool ReflectionRotates = true;
  // The rotation rebuilds a value from its magnitude and the sine of a folded
  // angle with a seven-digit degree factor, which alone moves a term by about
  // 1e-7; with this off a kit without offset skips it and keeps its terms exact.
  bool RotateWithoutOffset = true;
  // Whether the one-kit two-port type runs the isolation model; without it
  // only EXF0/EXR0 take the load-step leakage.
  bool OneKitIsolationModel = true;
};

// The port solution at point i (1-based) of the current plan: standards from
// the kit, three-standard solution, then, with `rotate`, source match and
// tracking rotated by the kit's offset delay (-2 x delay through
// ApplyElectricalDelay).
OnePortTerms PortSolution(const Settings& settings, const PortKit& kit, LoadModel& load, int point,
                          Complex mOpen, Complex mShort, Complex mLoad, bool floorCapacitance, bool rotate,
                          const TermModel& model);

// "S11" and "S11 + S21": EDF, ERF, ESF from the port-1 standards and the
// port-1 kit; sets CalPresent.
void ComputeOnePortTerms(State& s, const TermModel& model = {});

// "S21": EXF := 0 without an isolation step, ETF := ETF - EXF.
void ComputeS21Terms(State& s, bool isolationDone);

// "S11 + S21", after ComputeOnePortTerms: EXF, ETF, and the port-2 match
// written into thruS11 (the window's through reflection arrays).
void ComputeBothTerms(State& s, bool isolationDone, PointArray& thruS11Re, PointArray& thruS11Im);

// "Insertable DUT(2 cal kits)": the twelve terms with the isolation model;
// sets CalPresent.
void ComputeAllTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                     const PointArray& thruS22Re, const PointArray& thruS22Im, const TermModel& model = {});

// "Non-insertable DUT (1 cal kit)": both ports with the port-1 kit and the
// kit's characterised through; sets CalPresent.
void ComputeAllNTerms(State& s, const PointArray& thruS11Re, const PointArray& thruS11Im,
                      const PointArray& thruS22Re, const PointArray& thruS22Im, const TermModel& model = {});

}  // namespace qv
