#include "link/point_zero.h"

#include <string>

#include "link/instrument_reads.h"
#include "link/state.h"
#include "link/sweep_table.h"

namespace qv {

void WriteRecordZero(const Exchange& x, const Instrument& ins) {
  x.send(std::string("W") + static_cast<char>(kSweepRecordSize) + std::string(1, '\0') + '\x02');
  for (char byte : SweepRecordBytes(ins, 0)) x.send(std::string(1, byte));
}

void SendCwAtRecordZero(const Exchange& x) { x.send(std::string("Z") + std::string(1, '\0')); }

CwOutcome OutputCwAtRecordZero(const Exchange& x, State& s, double freqHz, double levelDbm,
                               const std::function<void()>& whileRunning) {
  const Settings& set = s.settings;
  Instrument& ins = s.instrument;
  InstrumentHolds& holds = s.link.holds;
  const auto backToPlan = [&] { ComputeSynthWords(set.StartFreq, 0, set.Port1Level, ins); };

  ComputeSynthWords(freqHz, 0, levelDbm, ins);
  if (!x.probe()) {
    backToPlan();
    return CwOutcome::NoAnswerBeforeWrite;
  }
  const bool planHeld = holds.HoldsPlan(set);
  // From here on a sweep would measure its first point at freqHz.
  holds.plan = false;
  WriteRecordZero(x, ins);
  if (!x.probe()) {
    backToPlan();
    return CwOutcome::NoAnswerBeforeOutput;
  }
  SendCwAtRecordZero(x);
  if (whileRunning) whileRunning();
  backToPlan();
  if (!x.probe()) return CwOutcome::NoAnswerBeforeRestore;
  WriteRecordZero(x, ins);
  // The plan is whole again, unless what was read meanwhile made the record
  // forget it (a failed reply forgets everything, the plan's values too).
  InstrumentHolds restored = holds;
  restored.plan = true;
  if (planHeld && restored.HoldsPlan(set)) holds.plan = true;
  return CwOutcome::Running;
}

}  // namespace qv
