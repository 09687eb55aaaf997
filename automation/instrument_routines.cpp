#include <algorithm>
#include <cmath>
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

std::string Address(double a) {
  const int hi = static_cast<int>(std::floor(a / 256));
  const int lo = static_cast<int>(a - 256.0 * hi);
  return std::string{static_cast<char>(hi & 0xFF), static_cast<char>(lo & 0xFF)};
}

std::string Byte(int b) { return std::string(1, static_cast<char>(b & 0xFF)); }

int At(const std::string& r, size_t i) { return static_cast<unsigned char>(r[i]); }

// The start-up tables are read block after block, each after its own probe.
// That probe also closes the block before it (ProbeAfterReply), so a block is
// stored only once the instrument's next answer came alone; the last block
// gets a probe of its own. Messages: `noAnswer` when the instrument did not
// answer, `notWhole` when a block was not whole.
class TableBlocks {
 public:
  TableBlocks(Context& c, const char* title, const char* noAnswer, const char* notWhole)
      : c_(c), title_(title), noAnswer_(noAnswer), notWhole_(notWhole) {}

  // Reads the block of `count` bytes at `address`; the block before it is
  // handed to `store` once closed. False (after the message) when the routine
  // must stop.
  bool Read(int count, double address, const std::function<void(const std::string&)>& store) {
    if (!Close()) return false;
    SendString(c_, "P" + Byte(count) + Address(address));
    const std::string r = ReadReplyLeftOpen(c_, count, kProbeTimeoutMs);
    if (IsSet(c_.state->shared.link.NoResponse) || r.size() != static_cast<size_t>(count)) {
      Critical(notWhole_, title_);
      return false;
    }
    open_ = r;
    store_ = store;
    return true;
  }
  // Closes the last block read: a probe before the next exchange, or one of
  // its own when none follows.
  bool Close() {
    if (!store_) {
      if (CheckReady(c_) != "E") return true;
      Critical(noAnswer_, title_);
      return false;
    }
    const ReplyClosing closing = ProbeAfterReply(c_);
    if (closing != ReplyClosing::Whole) {
      Critical(closing == ReplyClosing::NotWhole ? notWhole_ : noAnswer_, title_);
      return false;
    }
    std::exchange(store_, nullptr)(open_);
    return true;
  }

 private:
  Context& c_;
  const char* title_;
  const char* noAnswer_;
  const char* notWhole_;
  std::string open_;
  std::function<void(const std::string&)> store_;
};

// One level table of 149 cells by 32 codes; false when the routine must stop.
bool ReadLevelTable(Context& c, double address, CheckedArray2<double, 1, 149, 0, 31>& table) {
  Instrument& ins = c.state->shared.instrument;
  TableBlocks blocks(c, "Set Synth Level", "No Response. Re-start Program.", "Link Error. Re-start Program.");
  double a = address;
  for (int i = 1; i <= 149; ++i) {
    const bool read = blocks.Read(32, a, [&table, &ins, i](const std::string& r) {
      for (int k = 0; k <= 31; ++k) table(i, k) = At(r, static_cast<size_t>(k)) - ins.LevelTableOffset;
    });
    if (!read) return false;
    a += 32;
  }
  return blocks.Close();
}

}  // namespace

void ReadInstrumentTables(Context& c) {
  Instrument& ins = c.state->shared.instrument;
  LibraryOnly& lib = c.state->lib;
  if (!ReadLevelTable(c, ins.EepromLevel1Addr, ins.LevelTable1)) return;
  if (!ReadLevelTable(c, ins.EepromLevel2Addr, ins.LevelTable2)) return;
  TableBlocks blocks(c, "Read RX Cal Data", "No Response", "Link Error. Re-start Program.");
  double a = ins.EepromRxCalAddr;
  int j = 1;
  for (int b = 1; b <= 77; ++b) {
    const bool read = blocks.Read(120, a, [&lib, &j, b](const std::string& r) {
      for (int k = 1; k <= 118; k += 3) {
        if (b == 77 && k >= 91) {
          if (k == 91) lib.RxCalEndByte = static_cast<float>(At(r, 90));
          continue;
        }
        // Entry bytes: level code first, then the amplitude word, high byte first.
        const int b1 = At(r, static_cast<size_t>(k - 1));
        const int b2 = At(r, static_cast<size_t>(k));
        const int b3 = At(r, static_cast<size_t>(k + 1));
        lib.RxCalTable(0, j) = static_cast<float>((b2 * 256.0 + b3) / 10);
        lib.RxCalTable(1, j) = static_cast<float>(b1 * 4.0 / 255 - 18);
        ++j;
      }
    });
    if (!read) return;
    a += 120;
  }
  blocks.Close();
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
  State& s = c.state->shared;
  Settings& set = s.settings;
  Instrument& ins = s.instrument;
  const int n = set.NumPoints;
  if (n < 1 || n > kMaxPoints) throw SubscriptError("point count " + std::to_string(n));
  const int nHi = n / 256;
  const int nLo = n - 256 * nHi;
  for (int i = 0; i < n; ++i) ComputeSynthWords(set.StartFreq + i * set.FreqStep, i, set.Port1Level, ins);
  ReinterpolateEmbeddingNetworks(c);
  // From here on the sweep memory may hold part of this plan and part of
  // the one before.
  c.state->shared.link.holds.plan = false;
  if (CheckReady(c) == "E") return false;
  SendString(c, "W" + Byte(2) + Byte(0) + Byte(0) + Byte(nHi) + Byte(nLo));
  c.calibration.SetProgress(0);
  const int blocks = (22 * n + 124) / 125;
  double a = 2;
  for (int b = 0; b < blocks; ++b) {
    SendString(c, "W" + Byte(125) + Address(a));
    std::string data(125, '\0');
    for (int i = 0; i < 125; ++i)
      data[static_cast<size_t>(i)] = static_cast<char>(static_cast<int>(ins.SynthTable[125L * b + 3 + i]) & 0xFF);
    SendString(c, data);
    a += 125;
    if (CheckReady(c) == "E") return false;
    // A table that fits in one block is complete with that block.
    c.calibration.SetProgress(blocks > 1 ? 100 * b / (blocks - 1) : 100);
  }
  s.run.SweepLoaded = kTrue;
  Holds(c).PlanTaken(set);
  return true;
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
  // The library reads the offsets at FND and for DCOFF only.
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
