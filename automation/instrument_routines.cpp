#include <algorithm>
#include <functional>
#include <utility>

#include "automation/cw_output.h"
#include "automation/embedding_network.h"
#include "automation/engine.h"
#include "automation/variant.h"
#include "link/complex_math.h"
#include "link/instrument_settings.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

void Critical(const char* text, const char* title) { MsgBox(text, MsgButtons::OK, MsgStyle::Critical, title); }

std::string Byte(int b) { return std::string(1, static_cast<char>(b & 0xFF)); }

int At(const std::string& r, size_t i) { return static_cast<unsigned char>(r[i]); }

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
  if (CheckReady(c) == "E") {
    Critical("No Response", "VNA Temp Check");
    return 0;
  }
  SendString(c, "T");
  const std::string r = ReadReply(c, 2, kProbeTimeoutMs);
  // Two bytes of a ten-bit reading (its scale is 5 V over 1024 steps);
  // anything else was shifted by a byte that is not the instrument's.
  if (IsSet(lib.CommError) || r.size() != 2 || At(r, 0) > 3) {
    lib.CommError = kTrue;
    Critical("No Response", "VNA Temp Check");
    return 0;
  }
  lib.RxTemperature = static_cast<float>(((At(r, 0) * 256.0 + At(r, 1)) * 5 / 1024 - 2.45) / 0.049);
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
  State& s = c.state->shared;
  if (!IsSet(s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, "Port1 Level Set");
    return;
  }
  if (CheckReady(c) == "E") return Critical("No Response", "Port 1 Level Set");
  SendString(c, "N");
  for (int i = 1; i <= s.settings.NumPoints; ++i) {
    SelectLevelCodes(s.settings.StartFreq + (i - 1) * s.settings.FreqStep, s.settings.Port1Level, s.instrument);
    SendString(c, Byte(static_cast<int>(s.instrument.Level1Code)));
  }
  // The plan held keeps its frequencies and takes the new level.
  Holds(c).LevelTaken(s.settings);
  c.calibration.SelectLevel(static_cast<int>(s.settings.Port1Level));
}

std::string SetSigGenCW(Context& c, float freqMHz, std::int16_t level) {
  float f = freqMHz * 1000000.0f;
  f = static_cast<float>(Int(f / 100.0 + 0.5) * 100);
  // Written as the accepted range, so a frequency that is no number fails too.
  if (!(f >= 3000000.0f && f <= 3080000000.0f) || level < -20 || level > 0) return "Error";
  return OutputCwAtPointZero(c, f, level) == CwOutcome::Running ? "OK" : "Error";
}

void ApplyElectricalDelay(const Context& c, double re, double im, double delay, double& outRe, double& outIm,
                          std::int16_t point) {
  const Settings& set = c.state->shared.settings;
  qv::ApplyElectricalDelay(re, im, delay, outRe, outIm, point, set.StartFreq, set.FreqStep);
}

}  // namespace qv::lib
