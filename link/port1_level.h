#pragma once
// The port-1 level commands both deliverables send: "N" with the level code
// of every plan point, and "YK" with the code of one point. Each exists once,
// here; the program and the automation library call them with their own
// Exchange (link/instrument_reads.h) and keep LinkState::holds by the rules
// of link/instrument_holds.h.

#include <functional>

#include "link/instrument_reads.h"

namespace qv {

struct State;

// Where the deliverables' level commands differ.
struct LevelCommandHow {
  // Runs once a plan is known to be loaded, just before the probe (the
  // program's periodic job goes off there and stays off when the probe goes
  // unanswered).
  std::function<void()> beforeProbe;
};

// "N" and the level code of every plan point for Port1Level, after a probe.
// False, after its message, when no plan was loaded ("Sweep Not Set") or the
// probe went unanswered ("No Response"). A plan held with the same
// frequencies then holds the new level.
bool SetPort1Level(const Exchange& x, State& s, const LevelCommandHow& how = {});

// "YK", the 0-based `point` and its level code for Port1Level, after a probe.
// False as SetPort1Level, and without a message for a point outside the
// plan. Once sent, the plan is held only if that record still is the held
// plan's: a level other than the plan's leaves it not held.
bool SetPointPort1Level(const Exchange& x, State& s, int point, const LevelCommandHow& how = {});

// "YK" for `point` without any check or message (the caller has probed).
void SendPointLevel(const Exchange& x, State& s, int point);

}  // namespace qv
