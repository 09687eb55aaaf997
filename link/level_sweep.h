#pragma once
// The level sweep of the P1dB and AM-to-PM tests, the same conversation in
// the program and in the automation library: at one plan point, port 1 steps
// from 0 to -20 dBm and each level's transmission is read and corrected with
// the main calibration's leakage and tracking there. Each deliverable calls
// it with its own Exchange and where the two differ.

#include <functional>
#include <string>

#include "link/complex_math.h"
#include "link/instrument_reads.h"

namespace qv {

struct State;

// One corrected reading of the level sweep.
struct LevelReading {
  double testI = 0, testQ = 0;  // the test receiver in volts, less its offset
  Complex s;                    // transmission corrected at the point
};

// Where the deliverables' level sweeps differ.
struct LevelSweepHow {
  Exchange x;
  // "No Response" is shown under this title (critical).
  std::string title;
  // Bound of the "T" and "YJ" replies.
  double replyTimeoutMs = 0;
  // The deliverable's own SetPointPort1Level for the current Port1Level,
  // with its messages and whatever it does around it; false when it did not
  // send the level.
  std::function<bool(int point)> setPointLevel;
  // After a failed reading: settles the line (the library); empty: the
  // reader has drained it.
  std::function<void(bool instrumentTalked)> settleAfterFailedReply;
  // After an early end the point's level goes back, without a message, when
  // the instrument still answers (the library).
  bool putLevelBackAfterFailure = false;
};

// "YI" and the 0-based point.
void SelectPoint(const Exchange& x, int point);

// The sweep at 0-based plan point `p`: the receiver temperature first, then
// Port1Level at 0 down to -20 dBm, `each` getting every reading with k =
// -level in order, then the user's level back and the point selected again.
// Port1Level holds the user's level again on every return. The plan is
// taken as not held from the first level sent until the instrument answered
// the probe after the user's level went back: an early end leaves it not
// held, so the next sweep sends it again. False (NoResponse set, after "No
// Response" or the level command's own message) when the sweep ended early:
// the readings handed over must then be thrown away.
bool SweepLevels(State& s, int p, const LevelSweepHow& how, float& temperature,
                 const std::function<void(int k, const LevelReading&)>& each);

}  // namespace qv
