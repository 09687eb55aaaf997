#pragma once
// The library's error-term computations: the program's routines with the
// models the library has always used (TermModel): the open is modelled
// against a fixed 50 ohms whatever the system impedance, the reflection types
// "S11" and "S11+S21" refer their terms to the standards' own plane (no
// offset rotation), a kit without offset is not rotated at all, and the
// one-kit two-port type runs no isolation model.
//
// Every routine writes points 1..NumPoints only and sets CalPresent.

#include "link/state.h"

namespace qv::lib {

// The calibration window's own reflection readings taken with the through
// connected: port 1 and port 2.
struct ThroughReflections {
  PointArray ThruS11Re, ThruS11Im, ThruS22Re, ThruS22Im;
};

// The open's reference impedance in the library's kit model.
inline constexpr float kLibraryOpenZ0 = 50.0f;

// "S11" and "S11+S21": EDF, ERF, ESF of port 1 from the port-1 standards and
// the port-1 kit. A capacitance below 1e-20 F is raised to it, as in the
// two-port types, so a kit of zero coefficients gives a finite calibration.
void LibComputeOnePortTerms(State& s);

// "S21": the leakage (zero without an isolation step) taken off the through
// reading, which becomes the tracking.
void LibComputeS21Terms(State& s, bool isolationDone);

// "S11+S21", after LibComputeOnePortTerms: the program's transmission terms
// of the type (load match written into the window's ThruS11).
void LibComputeBothTerms(State& s, bool isolationDone, ThroughReflections& thru);

// "ALL": the twelve terms with one kit per port and the isolation model;
// IsoRefl1/IsoRefl2 end as corrected reflections.
void LibComputeAllTerms(State& s, const ThroughReflections& thru);

// "ALLN": both ports with the port-1 kit and its characterised through;
// EXF0/EXR0 take the load-step leakage.
void LibComputeAllNTerms(State& s, const ThroughReflections& thru);

}  // namespace qv::lib
