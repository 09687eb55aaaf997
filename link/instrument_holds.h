#pragma once
// What the instrument on the line is known to hold of the settings its
// sweeps are measured with. The state says what should be in force; this
// says what the instrument last took, so that nothing is ever swept or
// decoded with a plan, an averaging count, a dwell, receiver offsets or a
// receiver mode the instrument does not have. The program and the
// automation library keep one each (in LinkState) and follow the same rules:
// - an entry is set only after its exchange succeeded (its probe answered
//   and the command sent, or its reply whole), to the value sent;
// - every path that changes the instrument's setting updates its entry;
// - an exchange that fails clears the entries it was changing;
// - a reply that fails (timed out, not whole, or with a word the instrument
//   cannot send) clears them all, and so does a link that is lost or made
//   again: the instrument may have been reset or replaced, or still be
//   sending;
// - every sweep and every standard first sends what is not held.

#include <functional>
#include <initializer_list>
#include <string>

namespace qv {

struct Settings;

struct InstrumentHolds {
  // The plan of the last complete load, as the sweep memory holds it.
  bool plan = false;
  double startFreq = 0, freqStep = 0;
  int numPoints = 0;
  double port1Level = 0;
  // The last averaging count taken; 0: not known.
  int averages = 0;
  // The last dwell byte taken; -1: not known.
  int dwell = -1;
  // The receiver offsets were measured on this instrument: its 20 MHz
  // offset record was written, and the offset history holds its readings
  // alone. While this is false the history starts afresh and the record is
  // written again before the next offset reading.
  bool offsets = false;
  // The receiver mode command the instrument took last ("YF", "YE", "YP",
  // "YG"); empty: not known (the offset reading leaves it unknown too).
  std::string mode;

  // Everything is forgotten: the link was lost or made again, a reply
  // failed, or the instrument may have been reset. So is it after a port
  // search: an instrument that was not switched off keeps the averaging and
  // dwell the last program or client sent it, not its power-on ones.
  void Forget() { *this = InstrumentHolds{}; }
  // A complete load of the plan in `set`.
  void PlanTaken(const Settings& set);
  // The plan in `set`, with its port-1 level, is the one held.
  bool HoldsPlan(const Settings& set) const;
  // The port-1 level of every point of the plan in `set` was sent: a plan
  // held with the same frequencies now holds that level.
  void LevelTaken(const Settings& set);
};

// One setting's exchange: whether it is held, and how to send it (after a
// probe of its own); `send` answers whether the instrument took it.
struct HoldStep {
  bool held;
  std::function<bool()> send;
};

// Sends each step that is not held, in order, and stops at the first that
// fails: an instrument that stopped answering is told nothing more. True
// when everything is held afterwards.
bool SendWhatIsNotHeld(std::initializer_list<HoldStep> steps);

}  // namespace qv
