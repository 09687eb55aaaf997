#pragma once
// The synthesiser lock test of the hardware diagnostics, once for the
// program and the automation library: sweep record 0 borrowed for one
// frequency, continuous output from it, the lock byte, and record 0 put back
// to the plan's start frequency. Each deliverable calls it with its own
// Exchange and with its rule where the two differ.
//
// Record 0 goes out and back through the routines of point_zero.h, and what
// the instrument holds follows their one rule: from the scratch record on
// the plan is not held, and it is held again only once the plan's own record
// went back with every probe since the scratch record answered (the lock
// reply too). An unanswered probe on the way leaves it not held, so the next
// sweep sends the plan again.

#include <cstdint>
#include <optional>

#include "link/instrument_reads.h"

namespace qv {

struct State;

// Where the two deliverables' lock tests differ.
struct LockTestRule {
  // Every probe's silence is reported and ends the step it guards (the
  // library); otherwise only the first probe's, and the output and the
  // restored record are sent whatever the probes before them got (the
  // program).
  bool everyProbeChecked = false;
  // Wait between starting the output and asking for the lock.
  int settleMs = 0;
  // How long the lock byte is waited for.
  double lockReplyMs = 200;
};

// "Y9" after a probe: the lock byte, 0 when the probe or the reply failed,
// with "No Response" (critical, "Synth Test") then.
std::int16_t ReadLockByte(const Exchange& x, double timeoutMs, InstrumentHolds& holds);

// Continuous output at `freqHz` from record 0 and the lock byte (0: not
// locked), then record 0 put back. Nothing when the probe before the scratch
// record went unanswered (with `everyProbeChecked` also the one before the
// output), with "No Response" (critical, "Synth Test"). SynthTable's point 0
// is the plan's again on every way out; the output stays at `freqHz`.
std::optional<std::int16_t> SynthLockTest(const Exchange& x, State& s, double freqHz,
                                          const LockTestRule& rule);

}  // namespace qv
