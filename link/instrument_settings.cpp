/*
 * Sends the averaging count, dwell byte, receiver offset reading and receiver modes through a
 * deliverable's Exchange, keeping s.link.holds in step. Each sender sets its entry only once the
 * exchange went through and leaves it unknown when the instrument did not answer.
 * EnsureInstrumentHolds runs them through SendWhatIsNotHeld as plan, averaging, dwell, offsets and
 * mode, stopping at the first that fails.
 */
#include "link/instrument_settings.h"

#include <algorithm>

#include "link/state.h"
#include "link/sweep_table.h"
#include "platform/clock.h"

namespace qv {

namespace {

std::string OneByte(int b) { return std::string(1, static_cast<char>(b & 0xFF)); }

}  // namespace

// A count outside 1..255 is pulled in, so 0 becomes 1 and 300 becomes 255, and it fits the byte
// after "Y8".
std::int16_t AveragingCount(int wanted) { return static_cast<std::int16_t>(std::clamp(wanted, 1, 255)); }

int DwellByte(const Settings& set) { return IsSet(set.DwellOn) ? 1 : 0; }

bool SendAverages(const Exchange& x, State& s, const AveragingRule& rule) {
  Settings& set = s.settings;
  InstrumentHolds& holds = s.link.holds;
  // Some callers want the setting clamped even when the probe then fails.
  if (rule.countBeforeProbe) set.NumAverages = AveragingCount(set.NumAverages);
  if (!x.probe()) {
    holds.averages = 0;
    return false;
  }
  set.NumAverages = AveragingCount(set.NumAverages);
  x.send("Y8" + OneByte(set.NumAverages));
  holds.averages = set.NumAverages;
  set.AveragesSent = kTrue;
  if (rule.endsRequest) s.run.AveragesRequest = kFalse;
  if (rule.pauseMs > 0) Delay(rule.pauseMs);
  return true;
}

bool SendDwellTime(const Exchange& x, State& s) {
  InstrumentHolds& holds = s.link.holds;
  if (!x.probe()) {
    holds.dwell = -1;
    return false;
  }
  const int dwell = DwellByte(s.settings);
  x.send("D" + OneByte(dwell));
  holds.dwell = dwell;
  return true;
}

bool ReadReceiverOffsets(const Exchange& x, State& s, bool recordEveryTime) {
  Instrument& ins = s.instrument;
  InstrumentHolds& holds = s.link.holds;
  // Offsets not held start the history afresh (RxOffsetInit 0), which also forces the 20 MHz
  // record to be written below.
  if (!holds.offsets) ins.RxOffsetInit = 0;
  // Both entries are cleared before anything is sent: the reading leaves the mode unknown, and a
  // failure part way must not leave the offsets held.
  holds.offsets = false;
  holds.mode.clear();
  ComputeSynthWords(20e6, 0, s.settings.Port1Level, ins);
  if (recordEveryTime || ins.RxOffsetInit == 0) {
    // The instrument measures its offsets at this record and keeps it.
    if (!x.probe()) return false;
    x.send("W" + OneByte(kSweepRecordSize) + AddressBytes(kOffsetRecordAddress));
    for (char c : SweepRecordBytes(ins, 0)) x.send(std::string(1, c));
  }
  if (!x.probe()) return false;
  // A failed offset reading is a failed reply, so everything held is forgotten.
  if (!ReadRxOffsets(x, ins)) {
    holds.Forget();
    return false;
  }
  holds.offsets = true;
  return true;
}

std::vector<std::string> ProgramReceiverModes(const CalData& cal) {
  // S11 or S21 calibration selects one mode alone. Otherwise 12-term adds YG, then S11-S21 adds
  // YP, and with neither the list is empty.
  if (IsSet(cal.CalS11On)) return {"YF"};
  if (IsSet(cal.CalS21On)) return {"YE"};
  std::vector<std::string> modes;
  if (IsSet(cal.Cal12TermOn)) modes.push_back("YG");
  if (IsSet(cal.CalS11S21On)) modes.push_back("YP");
  return modes;
}

bool SendReceiverModes(const Exchange& x, State& s, const std::vector<std::string>& modes) {
  InstrumentHolds& holds = s.link.holds;
  holds.mode.clear();
  for (const std::string& m : modes) {
    // Each mode is sent before its probe, so the probe answers whether it was taken. The last mode
    // is held only when every probe answered.
    x.send(m);
    if (!x.probe()) return false;
  }
  if (!modes.empty()) holds.mode = modes.back();
  return true;
}

bool EnsureInstrumentHolds(const Exchange& x, State& s, const HoldRoutines& r, const std::string& mode) {
  const Settings& set = s.settings;
  const InstrumentHolds& holds = s.link.holds;
  // The plan counts as held only while SweepLoaded is set too, and an empty mode asks for no mode
  // at all.
  return SendWhatIsNotHeld({
      {IsSet(s.run.SweepLoaded) && holds.HoldsPlan(set), r.sendPlan},
      {holds.averages == AveragingCount(set.NumAverages), [&] { return SendAverages(x, s, r.averaging); }},
      {holds.dwell == DwellByte(set), [&] { return SendDwellTime(x, s); }},
      {holds.offsets, r.readOffsets},
      // The offset reading may have sent the mode already.
      {mode.empty() || holds.mode == mode, [&] { return holds.mode == mode || SendReceiverModes(x, s, {mode}); }},
  });
}

}  // namespace qv
