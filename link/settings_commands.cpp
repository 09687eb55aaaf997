#include "link/settings_commands.h"

#include <algorithm>

#include "link/engine.h"
#include "link/sweep_table.h"
#include "link/rx_offset.h"
#include "platform/clock.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

void NoResponse(const char* title) { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, title); }

bool Probe(Engine& e, const char* title) {
  e.link.CheckReady();
  if (!e.link.NoResponse()) return true;
  NoResponse(title);
  return false;
}

int Byte(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

std::string OneByte(int b) { return std::string(1, static_cast<char>(b & 0xFF)); }

// The instrument sums this many samples into each offset word of "C".
constexpr int kOffsetSamples = 256;

}  // namespace

void MeasureRxOffset(Engine& e) {
  Instrument& ins = e.s.instrument;
  e.s.link.NoResponse = kFalse;
  e.link.EnsurePortOpen();
  ComputeSynthWords(20e6, 0, e.s.settings.Port1Level, ins);
  if (ins.RxOffsetInit == 0) {
    // The instrument measures its offsets at a fixed 20 MHz record; it keeps
    // it, so it is written only with the first measurement.
    if (!Probe(e, "RX Offset")) return;
    e.link.SendString("W" + OneByte(22) + AddressBytes(kOffsetRecordAddress));
    const std::string record = SweepRecordBytes(ins, 0);
    for (char c : record) e.link.SendString(std::string(1, c));
  }
  if (!Probe(e, "RX Offset")) return;
  e.link.SendString("C");
  ReplyWait words;
  words.wordAverages = kOffsetSamples;
  const std::string r = e.link.ReadReply(6, 2000, words);
  if (e.link.NoResponse() || r.size() < 6) return NoResponse("RX Offset");
  StoreRxOffsetReading(ins, r);

  const CalData& cal = e.s.cal;
  auto mode = [&](const char* m) {
    e.link.SendString(m);
    e.link.CheckReady();
  };
  if (IsSet(cal.CalS11On)) {
    mode("YF");
  } else if (IsSet(cal.CalS21On)) {
    mode("YE");
  } else {
    if (IsSet(cal.Cal12TermOn)) mode("YG");
    if (IsSet(cal.CalS11S21On)) mode("YP");
  }
}

void CheckRxTemperature(Engine& e) {
  e.link.EnsurePortOpen();
  if (!Probe(e, "RX Temp Check")) return;
  e.link.SendString("T");
  // The reply comes at once; a bound keeps a vanished instrument from hanging us.
  const std::string r = e.link.ReadReply(2, kBoundedReplyTimeoutMs);
  if (e.link.NoResponse() || r.size() < 2) return NoResponse("RX Temp Check");
  const float word = static_cast<float>(Byte(r, 0) * 256 + Byte(r, 1));
  const float t = (word * 5.0f / 1024.0f - 2.45f) / 0.049f;
  e.ui.SetStatusPanel(5, "Temp " + FormatSingle(t, "#0.0") + " degC");
}

std::int16_t AveragingCount(int wanted) { return static_cast<std::int16_t>(std::clamp(wanted, 1, 255)); }

void SetAverages(Engine& e) {
  Settings& set = e.s.settings;
  // Before the probe: a silent instrument must not leave a count that the
  // sweeps would divide by.
  set.NumAverages = AveragingCount(set.NumAverages);
  e.ui.SetTimerEnabled(1, false);
  e.link.EnsurePortOpen();
  if (!Probe(e, "Set Averages")) return;
  e.link.SendString("Y8" + OneByte(set.NumAverages));
  set.AveragesSent = kTrue;
  e.s.run.AveragesRequest = kFalse;
  Delay(1);
  e.ui.SetTimerEnabled(1, true);
}

void SetDwellTime(Engine& e) {
  e.ui.SetTimerEnabled(1, false);
  if (!Probe(e, "Dwell Time Set")) return;
  e.link.SendString("D" + OneByte(IsSet(e.s.settings.DwellOn) ? 1 : 0));
  e.ui.SetTimerEnabled(1, true);
}

namespace {

bool LevelPreamble(Engine& e) {
  if (!IsSet(e.s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, "Port1 Level Set");
    return false;
  }
  e.ui.SetTimerEnabled(1, false);
  return Probe(e, "Port 1 Level Set");
}

void LevelEpilogue(Engine& e) {
  const std::string status = CalStatusAfterChange(e.s);
  if (!status.empty()) e.ui.SetStatusPanel(3, status);
  e.ui.SetTimerEnabled(1, true);
}

}  // namespace

void SetPort1Level(Engine& e) {
  if (!LevelPreamble(e)) return;
  Settings& set = e.s.settings;
  std::string bytes = "N";
  for (int i = 1; i <= set.NumPoints; ++i) {
    SelectLevelCodes((i - 1) * set.FreqStep + set.StartFreq, set.Port1Level, e.s.instrument);
    bytes += OneByte(static_cast<int>(e.s.instrument.Level1Code));
  }
  e.link.SendString(bytes);
  LevelEpilogue(e);
}

void SetPointPort1Level(Engine& e, int point) {
  if (!LevelPreamble(e)) return;
  Settings& set = e.s.settings;
  SelectLevelCodes(point * set.FreqStep + set.StartFreq, set.Port1Level, e.s.instrument);
  e.link.SendString("YK" + AddressBytes(point) + OneByte(static_cast<int>(e.s.instrument.Level1Code)));
  LevelEpilogue(e);
}

}  // namespace qv
