#include <algorithm>
#include <functional>
#include <utility>

#include "automation/embedding_network.h"
#include "automation/engine.h"
#include "automation/variant.h"
#include "link/complex_math.h"
#include "link/instrument_settings.h"
#include "link/point_zero.h"
#include "link/port1_level.h"
#include "link/temperature.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

void Critical(const char* text, const char* title) { MsgBox(text, MsgButtons::OK, MsgStyle::Critical, title); }

}  // namespace

bool ReadInstrumentTables(Context& c) {
  LibraryOnly& lib = c.state->lib;
  TableReads how;
  how.levelBlockBytes = 32;
  how.rxRecord = [&lib](int j, int level, int amplitude) {
    lib.RxCalTable(0, j) = static_cast<float>(amplitude / 10.0);
    lib.RxCalTable(1, j) = static_cast<float>(level * 4.0 / 255 - 18);
  };
  how.rxEndByte = [&lib](int b) { lib.RxCalEndByte = static_cast<float>(b); };
  // From the first block on, the tables are no longer those of one instrument.
  lib.TablesNotWhole = kTrue;
  if (!ReadEepromTables(LibraryBlockExchange(c), c.state->shared.instrument, how)) return false;
  lib.TablesNotWhole = kFalse;
  return true;
}

void MeasureRxOffset(Context& c) {
  State& s = c.state->shared;
  s.link.NoResponse = kFalse;
  // Before any FND or InitVar the level-table step is still 0 and the cell
  // of a frequency cannot be computed: the call fails as a division by zero.
  if (s.instrument.LevelTableStep == 0)
    throw quorlink2::AutomationError(quorlink2::kDivisionByZero, quorlink2::ErrorText(quorlink2::kDivisionByZero));
  // The record goes with every measurement. A short reply, or one with a
  // word the instrument cannot sum, would give offsets of no instrument: it
  // counts as the silence it ends in.
  if (!ReadReceiverOffsets(LibraryExchange(c), s, true)) {
    c.state->lib.CommError = kTrue;
    Critical("No Response", "RX Offset");
  }
}

float CheckRxTemperature(Context& c) {
  LibraryOnly& lib = c.state->lib;
  const std::optional<float> t = ReadRxTemperature(LibraryExchange(c), c.state->shared, kProbeTimeoutMs);
  if (!t) {
    lib.CommError = kTrue;
    Critical("No Response", "VNA Temp Check");
    return 0;
  }
  lib.RxTemperature = *t;
  return static_cast<float>(Val(FormatSingle(lib.RxTemperature, "#0.0")));
}

bool SendFreqPlan(Context& c) {
  ComputePlanRecords(c.state->shared);
  ReinterpolateEmbeddingNetworks(c);
  const Exchange x = LibraryExchange(c);
  const auto closingProbe = LibraryBlockExchange(c).probe;
  const PlanWriter w{x, [closingProbe] { return closingProbe(ProbeLine::Check) == ReplyClosing::Whole; },
                     [&c](int value) { c.calibration.SetProgress(value); }};
  return WritePlan(w, c.state->shared);
}

void LoadFreqSweep(Context& c) {
  if (!SendFreqPlan(c)) Critical("No Response", "Load Freq Sweep");
}

namespace {

// A sent count ends the request; no pause after the command.
constexpr AveragingRule kLibraryAveraging{false, true, 0};

}  // namespace

bool SendAverages(Context& c) { return qv::SendAverages(LibraryExchange(c), c.state->shared, kLibraryAveraging); }

bool SetAverages(Context& c) {
  if (SendAverages(c)) return true;
  Critical("No Response", "Set Averages");
  return false;
}

bool SendDwellTime(Context& c) { return qv::SendDwellTime(LibraryExchange(c), c.state->shared); }

bool EnsureInstrumentHolds(Context& c) {
  HoldRoutines routines;
  routines.sendPlan = [&c] { return SendFreqPlan(c); };
  routines.averaging = kLibraryAveraging;
  // Offsets not known to be this instrument's (a failed reply may have been
  // a reset or another instrument behind the port) would shift every reading
  // until the next FND or DCOFF: they are read first, with their record, as
  // the library always reads them.
  routines.readOffsets = [&c] { return ReadReceiverOffsets(LibraryExchange(c), c.state->shared, true); };
  return qv::EnsureInstrumentHolds(LibraryExchange(c), c.state->shared, routines, {});
}

void SetDwellTime(Context& c) {
  if (!SendDwellTime(c)) Critical("No Response", "Dwell Time Set");
}

void SetPort1Level(Context& c) {
  if (qv::SetPort1Level(LibraryExchange(c), c.state->shared))
    c.calibration.SelectLevel(static_cast<int>(c.state->shared.settings.Port1Level));
}

std::string SetSigGenCW(Context& c, float freqMHz, std::int16_t level) {
  float f = freqMHz * 1000000.0f;
  f = static_cast<float>(Int(f / 100.0 + 0.5) * 100);
  // Written as the accepted range, so a frequency that is no number fails too.
  if (!(f >= 3000000.0f && f <= 3080000000.0f) || level < -20 || level > 0) return "Error";
  return OutputCwAtRecordZero(LibraryExchange(c), c.state->shared, f, level) == CwOutcome::Running ? "OK" : "Error";
}

void ApplyElectricalDelay(const Context& c, double re, double im, double delay, double& outRe, double& outIm,
                          std::int16_t point) {
  const Settings& set = c.state->shared.settings;
  qv::ApplyElectricalDelay(re, im, delay, outRe, outIm, point, set.StartFreq, set.FreqStep);
}

}  // namespace qv::lib
