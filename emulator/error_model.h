#pragma once
// The instrument's systematic errors: the twelve-term model of a two-port
// analyser with one reference receiver, plus a leakage that may depend on the
// reflections seen at the two ports.

#include <functional>
#include <string>

#include "emulator/types.h"

namespace qv::emu {

// One direction (forward: source at port 1; reverse: source at port 2).
struct DirectionTerms {
  cplx ed{0.0, 0.0};  // directivity
  cplx es{0.0, 0.0};  // source match
  cplx er{1.0, 0.0};  // reflection tracking
  cplx et{1.0, 0.0};  // transmission tracking
  cplx el{0.0, 0.0};  // load match
  cplx ex{0.0, 0.0};  // leakage with both ports matched
  cplx ex1{0.0, 0.0}; // leakage part proportional to the port-1 input reflection
  cplx ex2{0.0, 0.0}; // leakage part proportional to the port-2 input reflection
};

// The error terms at one frequency. Named after the program's term arrays:
// forward EDF ESF ERF ETF ELF and the leakage model EXF0 (= fwd.ex), EXF1,
// EXF2; reverse EDR ESR ERR ETR ELR and EXR0 (= rev.ex), EXR1, EXR2. The
// leakage seen by a measurement, EXF or EXR, follows from the device
// (see RawRatios).
struct ErrorTerms {
  DirectionTerms fwd;
  DirectionTerms rev;
};

// Error terms as a function of frequency in Hz.
using ErrorModel = std::function<ErrorTerms(double freqHz)>;

// An instrument without systematic errors: the raw ratios are the device.
ErrorModel idealErrorModel();

// Terms like those of a real instrument with test cables: directivity near
// -35 dB, source and load match near -20 dB, trackings that fall with
// frequency and turn with the cable delay, leakage below -85 dB. Smooth in
// frequency, different in the two directions.
ErrorModel defaultErrorModel();

// The raw ratios of one point, as the receivers see them.
struct RawRatios {
  cplx s11, s21;      // forward: port-1 and port-2 receiver over reference
  cplx s22, s12;      // reverse: port-2 and port-1 receiver over reference
  cplx exf, exr;      // leakage included in s21 and s12
  cplx gammaIn1, gammaIn2;  // reflections seen at port 1 (port 2 loaded by ELF) and at port 2
};

// Applies the error model to a device.
RawRatios applyErrorTerms(const ErrorTerms& e, const SParams& dut);

}  // namespace qv::emu
