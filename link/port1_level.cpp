#include "link/port1_level.h"

#include <algorithm>
#include <string>

#include "link/state.h"
#include "link/sweep_table.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr const char* kTitle = "Port 1 Level Set";

std::string LevelByte(double b) { return std::string(1, static_cast<char>(static_cast<int>(b) & 0xFF)); }

// Both commands need a plan in the instrument, and an answer to the probe.
bool Ready(const Exchange& x, const State& s, const LevelCommandHow& how) {
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, "Port1 Level Set");
    return false;
  }
  if (how.beforeProbe) how.beforeProbe();
  if (x.probe()) return true;
  MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, kTitle);
  return false;
}

}  // namespace

bool SetPort1Level(const Exchange& x, State& s, const LevelCommandHow& how) {
  if (!Ready(x, s, how)) return false;
  Settings& set = s.settings;
  std::string bytes = "N";
  for (int i = 1; i <= set.NumPoints; ++i) {
    SelectLevelCodes((i - 1) * set.FreqStep + set.StartFreq, set.Port1Level, s.instrument);
    bytes += LevelByte(s.instrument.Level1Code);
  }
  x.send(bytes);
  // The plan held keeps its frequencies and takes the new level.
  s.link.holds.LevelTaken(set);
  return true;
}

void SendPointLevel(const Exchange& x, State& s, int point) {
  const Settings& set = s.settings;
  SelectLevelCodes(point * set.FreqStep + set.StartFreq, set.Port1Level, s.instrument);
  x.send("YK" + AddressBytes(point) + LevelByte(s.instrument.Level1Code));
  // The record keeps the plan's level only when the level sent is the one
  // the plan was loaded with.
  if (!s.link.holds.HoldsPlan(set)) s.link.holds.plan = false;
}

bool SetPointPort1Level(const Exchange& x, State& s, int point, const LevelCommandHow& how) {
  // A point the plan does not have is refused without a message.
  const bool inPlan = point >= 0 && point < std::min<int>(s.settings.NumPoints, kMaxPoints);
  if (IsSet(s.run.SweepLoaded) && !inPlan) return false;
  if (!Ready(x, s, how)) return false;
  SendPointLevel(x, s, point);
  return true;
}

}  // namespace qv
