#include "link/settings_commands.h"

#include <algorithm>

#include "link/engine.h"
#include "link/sweep_table.h"
#include "link/instrument_reads.h"
#include "link/instrument_settings.h"
#include "link/port1_level.h"
#include "link/temperature.h"
#include "platform/clock.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

void NoResponse(const char* title) { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, title); }

// A sent count ends no request here: the callers decide; the instrument
// needs a millisecond after the command.
constexpr AveragingRule kProgramAveraging{true, false, 1};

// Measures the offsets and sends the receiver mode of the calibration in
// force after them. False when the offsets were not measured, or the mode
// was not taken.
bool OffsetsAndMode(Engine& e) {
  const Exchange x = LinkExchange(e.link);
  return ReadReceiverOffsets(x, e.s, false) && SendReceiverModes(x, e.s, ProgramReceiverModes(e.s.cal));
}

}  // namespace

void MeasureRxOffset(Engine& e) {
  e.s.link.NoResponse = kFalse;
  const int relinks = e.link.Relinks();
  // Another model on the line has been reported; it is told nothing.
  if (!e.link.EnsurePortOpen()) return;
  // A re-link that just ran has measured them.
  if (e.link.Relinks() != relinks) return;
  // A mode that was not taken is sent again before the next sweep; only
  // offsets that were not read are reported.
  if (!OffsetsAndMode(e) && !e.s.link.holds.offsets) NoResponse("RX Offset");
}

void CheckRxTemperature(Engine& e) {
  if (!e.link.EnsurePortOpen()) return;
  // The reply comes at once; a bound keeps a vanished instrument from hanging us.
  const std::optional<float> t = ReadRxTemperature(LinkExchange(e.link), e.s, kBoundedReplyTimeoutMs);
  if (!t) return NoResponse("RX Temp Check");
  e.ui.SetStatusPanel(5, "Temp " + FormatSingle(*t, "#0.0") + " degC");
}

bool SendAverages(Engine& e) { return SendAverages(LinkExchange(e.link), e.s, kProgramAveraging); }

bool SetAverages(Engine& e) {
  Settings& set = e.s.settings;
  // Before the probe: a silent instrument must not leave a count that the
  // sweeps would divide by.
  set.NumAverages = AveragingCount(set.NumAverages);
  e.ui.SetTimerEnabled(1, false);
  e.link.EnsurePortOpen();
  if (!SendAverages(e)) {
    NoResponse("Set Averages");
    return false;
  }
  e.s.run.AveragesRequest = kFalse;
  e.ui.SetTimerEnabled(1, true);
  return true;
}

bool SendDwellTime(Engine& e) { return SendDwellTime(LinkExchange(e.link), e.s); }

void SetDwellTime(Engine& e) {
  e.ui.SetTimerEnabled(1, false);
  if (!SendDwellTime(e)) return NoResponse("Dwell Time Set");
  e.ui.SetTimerEnabled(1, true);
}

bool EnsureInstrumentHolds(Engine& e, const char* title, MsgStyle style, const std::string& mode) {
  HoldRoutines routines;
  routines.sendPlan = [&e] { return SendFreqPlan(e); };
  routines.averaging = kProgramAveraging;
  routines.readOffsets = [&e] { return OffsetsAndMode(e); };
  const bool held = EnsureInstrumentHolds(LinkExchange(e.link), e.s, routines, mode);
  if (!held) MsgBox("No Response", MsgButtons::OK, style, title);
  return held;
}

namespace {

// The periodic job stays off from the level command's probe on; it goes on
// again only once the level was sent.
LevelCommandHow ProgramLevelCommand(Engine& e) {
  LevelCommandHow how;
  how.beforeProbe = [&e] { e.ui.SetTimerEnabled(1, false); };
  return how;
}

void LevelEpilogue(Engine& e) {
  const std::string status = CalStatusAfterChange(e.s);
  if (!status.empty()) e.ui.SetStatusPanel(3, status);
  e.ui.SetTimerEnabled(1, true);
}

}  // namespace

void SetPort1Level(Engine& e) {
  if (SetPort1Level(LinkExchange(e.link), e.s, ProgramLevelCommand(e))) LevelEpilogue(e);
}

bool SetPointPort1Level(Engine& e, int point) {
  if (!SetPointPort1Level(LinkExchange(e.link), e.s, point, ProgramLevelCommand(e))) return false;
  LevelEpilogue(e);
  return true;
}

}  // namespace qv
