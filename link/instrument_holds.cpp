/*
 * Keeps what the instrument last took of the frequency plan and sends, in order, the settings it
 * lacks. HoldsPlan compares every field that PlanTaken copied.
 */
#include "link/instrument_holds.h"

#include "link/state.h"

namespace qv {

void InstrumentHolds::PlanTaken(const Settings& set) {
  plan = true;
  startFreq = set.StartFreq;
  freqStep = set.FreqStep;
  numPoints = set.NumPoints;
  port1Level = set.Port1Level;
}

bool InstrumentHolds::HoldsPlan(const Settings& set) const {
  return plan && startFreq == set.StartFreq && freqStep == set.FreqStep && numPoints == set.NumPoints &&
         port1Level == set.Port1Level;
}

void InstrumentHolds::LevelTaken(const Settings& set) {
  // The level is recorded only while a held plan has these very frequencies. A plan that is not
  // held stays not held.
  if (plan && startFreq == set.StartFreq && freqStep == set.FreqStep && numPoints == set.NumPoints)
    port1Level = set.Port1Level;
}

bool SendWhatIsNotHeld(std::initializer_list<HoldStep> steps) {
  for (const HoldStep& step : steps)
    if (!step.held && !step.send()) return false;
  return true;
}

}  // namespace qv
