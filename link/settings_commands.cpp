#include "link/settings_commands.h"

#include <algorithm>

#include "link/engine.h"
#include "link/sweep_table.h"
#include "link/instrument_reads.h"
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

// Measures the offsets and sends the receiver mode of the calibration in
// force after them; the instrument holds both only when every exchange
// succeeded. False when the offsets were not measured.
bool OffsetsAndMode(Engine& e) {
  Instrument& ins = e.s.instrument;
  InstrumentHolds& holds = e.s.link.holds;
  holds.receiver = false;
  ComputeSynthWords(20e6, 0, e.s.settings.Port1Level, ins);
  if (ins.RxOffsetInit == 0) {
    // The instrument measures its offsets at a fixed 20 MHz record; it keeps
    // it, so it is written only with the first measurement.
    e.link.CheckReady();
    if (e.link.NoResponse()) return false;
    e.link.SendString("W" + OneByte(22) + AddressBytes(kOffsetRecordAddress));
    const std::string record = SweepRecordBytes(ins, 0);
    for (char c : record) e.link.SendString(std::string(1, c));
  }
  e.link.CheckReady();
  if (e.link.NoResponse() || !ReadRxOffsets(LinkExchange(e.link), ins)) return false;

  const CalData& cal = e.s.cal;
  bool modeTaken = true;
  auto mode = [&](const char* m) {
    e.link.SendString(m);
    e.link.CheckReady();
    modeTaken = modeTaken && !e.link.NoResponse();
  };
  if (IsSet(cal.CalS11On)) {
    mode("YF");
  } else if (IsSet(cal.CalS21On)) {
    mode("YE");
  } else {
    if (IsSet(cal.Cal12TermOn)) mode("YG");
    if (IsSet(cal.CalS11S21On)) mode("YP");
  }
  holds.receiver = modeTaken;
  return true;
}

int DwellByte(const Settings& set) { return IsSet(set.DwellOn) ? 1 : 0; }

}  // namespace

void MeasureRxOffset(Engine& e) {
  e.s.link.NoResponse = kFalse;
  const int relinks = e.link.Relinks();
  // Another model on the line has been reported; it is told nothing.
  if (!e.link.EnsurePortOpen()) return;
  // A re-link that just ran has measured them.
  if (e.link.Relinks() != relinks) return;
  if (!OffsetsAndMode(e)) NoResponse("RX Offset");
}

void CheckRxTemperature(Engine& e) {
  if (!e.link.EnsurePortOpen()) return;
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

bool SendAverages(Engine& e) {
  Settings& set = e.s.settings;
  set.NumAverages = AveragingCount(set.NumAverages);
  e.link.CheckReady();
  if (e.link.NoResponse()) {
    e.s.link.holds.averages = 0;
    return false;
  }
  e.link.SendString("Y8" + OneByte(set.NumAverages));
  e.s.link.holds.averages = set.NumAverages;
  set.AveragesSent = kTrue;
  Delay(1);
  return true;
}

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

bool SendDwellTime(Engine& e) {
  e.link.CheckReady();
  if (e.link.NoResponse()) {
    e.s.link.holds.dwell = -1;
    return false;
  }
  const int dwell = DwellByte(e.s.settings);
  e.link.SendString("D" + OneByte(dwell));
  e.s.link.holds.dwell = dwell;
  return true;
}

void SetDwellTime(Engine& e) {
  e.ui.SetTimerEnabled(1, false);
  if (!SendDwellTime(e)) return NoResponse("Dwell Time Set");
  e.ui.SetTimerEnabled(1, true);
}

bool EnsureInstrumentHolds(Engine& e, const char* title, MsgStyle style) {
  const Settings& set = e.s.settings;
  const InstrumentHolds& holds = e.s.link.holds;
  const bool held = SendWhatIsNotHeld({
      {holds.HoldsPlan(set), [&] { return SendFreqPlan(e); }},
      {holds.averages == AveragingCount(set.NumAverages), [&] { return SendAverages(e); }},
      {holds.dwell == DwellByte(set), [&] { return SendDwellTime(e); }},
      {holds.receiver,
       [&] {
         // The offset record may be gone with the settings.
         e.s.instrument.RxOffsetInit = 0;
         return OffsetsAndMode(e) && e.s.link.holds.receiver;
       }},
  });
  if (!held) MsgBox("No Response", MsgButtons::OK, style, title);
  return held;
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
