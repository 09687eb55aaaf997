#pragma once
// The calibration window's remote side: the done flags of the standards, the
// through reflections the window keeps, and RemoteApp, which checks that a
// calibration type is complete, computes its terms and applies it.

#include <string>

#include "automation/cal_terms.h"

namespace qv::lib {

struct Context;

// The window's done flags (True = -1), one set per window object.
struct CalibrationSteps {
  Flag LoadDone = kFalse, ShortDone = kFalse, OpenDone = kFalse;
  Flag LoadP1Done = kFalse, LoadP2Done = kFalse, ShortP1Done = kFalse, ShortP2Done = kFalse;
  Flag OpenP1Done = kFalse, OpenP2Done = kFalse;
  Flag IsolationDone = kFalse, ThroughDone = kFalse;

  void ClearAll() { *this = CalibrationSteps{}; }
  // The five flags of the window's standard buttons.
  void ClearButtons() { LoadDone = ShortDone = OpenDone = IsolationDone = ThroughDone = kFalse; }
  // Load, short and open measured.
  bool Reflections() const { return IsSet(LoadDone) && IsSet(ShortDone) && IsSet(OpenDone); }
};

// The calibration types as applied: "S11", "S21", "S11+S21", "ALL" and "ALLN".
enum class AppliedCalType { S11, S21, S11S21, All, AllN };

// Computes the terms of `type` from the stored standards (the caller has
// checked the type is complete), zeroes the isolation model where the type
// takes none, and makes `type` the one applied calibration. Shared by the
// client's AppCal and the calibration window's Apply Cal.
void ComputeAndSelectCal(State& s, AppliedCalType type, bool isolationDone, ThroughReflections& thru);

// What a newly applied calibration resets: the reference planes, and the
// level the calibration was taken at.
void ResetPlanesForNewCal(Settings& set);

// "OK" or "Error" for an upper-cased type "S11", "S21", "S11+S21", "ALL" or
// "ALLN". An incomplete calibration, a type outside the five, or "ALLN"
// without the kit's through data changes nothing.
std::string RemoteApp(Context& c, const std::string& type);

// Measures one standard of one type (both texts upper-cased by the caller):
// "OK" and the step's done flag when the standard was stored, "Error" with
// the flags unchanged when the pair is unknown or the measurement failed.
// "ALLN" measures per port ("OPENP1" ... "LOADP2", "THRU") and only with the
// kit's through data.
std::string RemoteMCal(Context& c, const std::string& type, const std::string& standard);

// Withdraws the applied type; the terms and CalPresent stay.
void DelCal(Context& c);

}  // namespace qv::lib
