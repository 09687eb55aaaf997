#pragma once
// The per-point arithmetic of the sweeps, shared by the program's streaming
// parsers and the automation library's decoders: receiver words to volts,
// the correction of each calibration type, the reference-plane rotation and
// the renormalisation. What differs between the two callers (when a point is
// displayed, how an overload is reported, the placeholders written by the
// renormalisation of a one-parameter sweep) stays with the caller.

#include <initializer_list>
#include <string>

#include "link/complex_math.h"
#include "link/state.h"

namespace qv {

// The receiver words of record `p` (0-based) of `size` bytes, in volts with
// the receiver offsets removed: reference words (1-based numbers in
// `refWords`) lose RxOffsetA, the others RxOffsetB. w[1..count] are set.
struct PointWords {
  double w[13] = {};
};
PointWords DecodePointWords(const State& st, const std::string& reply, int size, int p, int count,
                            std::initializer_list<int> refWords);

// True when a test receiver reads more than the overload threshold.
bool ReceiverOverloaded(double i, double q);

// S11 type: (raw - EDF) / (ESF (raw - EDF) + ERF) at point k.
Complex CorrectOnePortPoint(const ErrorTerms& t, Complex raw, int k);
// S21 type: (raw - EXF) / ETF at point k.
Complex CorrectResponsePoint(const ErrorTerms& t, Complex raw21, int k);
// S11+S21 type: ((raw - EXF) / (1 + ESF s11c)) / ETF, s11c the corrected,
// unrotated reflection of the same point.
Complex CorrectEnhancedResponsePoint(const ErrorTerms& t, Complex raw21, Complex s11c, int k);

struct FourParams {
  Complex s11, s12, s21, s22;
};
// 12-term type: brings EXF and EXR of point k up to date from the isolation
// model and the device's one-port estimates, then solves the model.
FourParams CorrectFullPoint(ErrorTerms& t, Complex raw11, Complex raw21, Complex raw12, Complex raw22, int k);

// The value rotated by an electrical delay at point k of the current plan.
Complex RotatePoint(const Settings& set, Complex v, double delay, int k);

// True when the sweeps renormalise (RenormOn and not RenormInhibit).
bool RenormalisationWanted(const Settings& set);
// Renormalises the four values from 50 ohm to SystemZ0 and stores them as
// the corrected parameters of point k.
void RenormalisePoint(State& st, int k, const FourParams& s);

// Rotation of the corrected full two-port point k to its reference planes,
// each parameter only when its length is not 0.
void RotateFullPoint(State& st, int k);

}  // namespace qv
