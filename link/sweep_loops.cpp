#include "link/sweep_loops.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "link/engine.h"
#include "link/limit_check.h"
#include "link/point_parsers.h"
#include "link/serial_link.h"
#include "link/settings_commands.h"
#include "platform/clock.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "platform/serial_port.h"

namespace qv {

namespace {

struct LoopKind {
  bool s21;  // the response loop differs in a few steps
  const char* guardMessage;
  const char* title;
  MsgStyle noResponseStyle;
  const char* mode;  // the receiver mode the trigger measures in
  const char* trigger;
  int recordSize;
  std::int16_t RunState::*counter;
  void (*parser)(Engine&, const std::string&);
  const char* limitKind;
  bool clearsAveragesRequest;
};

const LoopKind kS11{false, "No Calibration", "Measure S11", MsgStyle::Exclamation, "YF", "M", 12,
                    &RunState::PointsDoneS11, ProcessS11Data, "S11", false};
const LoopKind kS11S21{false, "No Calibration", "Measure S11+S21", MsgStyle::Critical, "YP", "YO", 18,
                       &RunState::PointsDoneAll, ProcessS11S21Data, "S121", true};
const LoopKind kS21{true, "No Thru Calibration", "Measure S21", MsgStyle::Critical, "YE", "S", 12,
                    &RunState::PointsDoneS21, ProcessS21Data, "S21", true};
const LoopKind kAll{false, "No Calibration", "Measure All", MsgStyle::Critical, "YG", "A", 36,
                    &RunState::PointsDoneAll, ProcessAllData, "ALL", true};

// Longest wait for bytes in one go. The stop rule needs no shorter wait: a
// Stop can only come while the parser or the S21 loop lets the interface run.
constexpr int kLongestWaitMs = 50;

void SweepOff(Engine& e) {
  e.s.run.SweepStatusText = "Sweep Off";
  e.ui.SetStatusPanel(6, e.s.run.SweepStatusText);
}

void BetweenSweeps(Engine& e, const LoopKind& k) {
  RunState& run = e.s.run;
  Settings& set = e.s.settings;
  if (IsSet(run.RxOffsetRequest)) {
    MeasureRxOffset(e);
    run.RxOffsetRequest = kFalse;
    CheckRxTemperature(e);
  }
  if (IsSet(run.AveragesRequest)) {
    if (e.ui.AverOnSelected()) {
      set.NumAverages = set.AveragesWanted;
      SetAverages(e);
      if (k.clearsAveragesRequest) run.AveragesRequest = kFalse;
    } else if (IsSet(run.AverOffRequest)) {
      set.NumAverages = 1;
      SetAverages(e);
      run.AverOffRequest = kFalse;
    }
  }
  e.ui.ShowNotice(Notice::Updating, false);
  if (IsSet(e.s.display.LimitAlarm) && IsSet(e.s.display.LimitsEnabled)) LimitTest(e, k.limitKind);
  run.RedrawEvery = static_cast<std::int16_t>(RedrawInterval(set.NumPoints, set.NumAverages));
  if (IsSet(run.DwellRequest)) {
    SetDwellTime(e);
    run.DwellRequest = kFalse;
  }
  if (IsSet(run.LevelRequest)) {
    SetPort1Level(e);
    run.LevelRequest = kFalse;
  }
  if (e.s.display.DisplayMode == "Data+" && !e.ui.HoldOffSelected()) e.ui.RedrawGraphs(true);
}

// What the parsers write during a sweep: the raw and corrected arrays of
// every parameter (the corrections and the renormalisation write all four).
// A sweep is believed only once the instrument's next answer came alone, and
// at high averaging a shifted stream passes the word check, so its points
// may be parsed before the sweep is refused; the last whole sweep's values
// are kept here to be brought back.
struct SweepValues {
  PointArray RawS11Re, RawS11Im, RawS21Re, RawS21Im, RawS12Re, RawS12Im, RawS22Re, RawS22Im;
  PointArray MeasS11Re, MeasS11Im, MeasS21Re, MeasS21Im, MeasS12Re, MeasS12Im, MeasS22Re, MeasS22Im;

  static constexpr PointArray Measurement::*kArrays[] = {
      &Measurement::RawS11Re,  &Measurement::RawS11Im,  &Measurement::RawS21Re,  &Measurement::RawS21Im,
      &Measurement::RawS12Re,  &Measurement::RawS12Im,  &Measurement::RawS22Re,  &Measurement::RawS22Im,
      &Measurement::MeasS11Re, &Measurement::MeasS11Im, &Measurement::MeasS21Re, &Measurement::MeasS21Im,
      &Measurement::MeasS12Re, &Measurement::MeasS12Im, &Measurement::MeasS22Re, &Measurement::MeasS22Im};
  static constexpr PointArray SweepValues::*kCopies[] = {
      &SweepValues::RawS11Re,  &SweepValues::RawS11Im,  &SweepValues::RawS21Re,  &SweepValues::RawS21Im,
      &SweepValues::RawS12Re,  &SweepValues::RawS12Im,  &SweepValues::RawS22Re,  &SweepValues::RawS22Im,
      &SweepValues::MeasS11Re, &SweepValues::MeasS11Im, &SweepValues::MeasS21Re, &SweepValues::MeasS21Im,
      &SweepValues::MeasS12Re, &SweepValues::MeasS12Im, &SweepValues::MeasS22Re, &SweepValues::MeasS22Im};

  void Keep(const Measurement& m) {
    for (std::size_t i = 0; i < std::size(kArrays); ++i) this->*kCopies[i] = m.*kArrays[i];
  }
  void PutBack(Measurement& m) const {
    for (std::size_t i = 0; i < std::size(kArrays); ++i) m.*kArrays[i] = this->*kCopies[i];
  }
};

void RunLoop(Engine& e, const LoopKind& k) {
  RunState& run = e.s.run;
  const Settings& set = e.s.settings;
  SerialPort& port = e.link.Port();

  const Flag guard = k.s21 ? e.s.cal.ThruCalPresent : e.s.cal.CalPresent;
  if (!IsSet(guard)) {
    MsgBox(k.guardMessage, MsgButtons::OK, MsgStyle::Exclamation, k.title);
    run.SweepIdle = kTrue;
    return;
  }
  e.ui.SetTimerEnabled(1, false);
  e.link.EnsurePortOpen();
  e.link.CheckReady();
  if (e.link.NoResponse()) {
    MsgBox("No Response", MsgButtons::OK, k.noResponseStyle, k.title);
    if (!k.s21) e.ui.SetTimerEnabled(1, true);
    run.SweepIdle = kTrue;
    return;
  }
  // Never a sweep on settings the instrument does not hold, nor in another
  // receiver mode than the one its trigger measures in.
  if (!EnsureInstrumentHolds(e, k.title, k.noResponseStyle, k.mode)) {
    if (!k.s21) e.ui.SetTimerEnabled(1, true);
    run.SweepIdle = kTrue;
    return;
  }
  e.ui.SetTimerEnabled(1, true);
  run.SweepOn = kTrue;
  run.SweepStatusText = "SWEEP ON";
  e.ui.SetStatusPanel(6, run.SweepStatusText);

  const bool mayAbort = Val(e.s.instrument.FirmwareVersion) > 1.0;
  std::string text;
  // About 130 kB: kept off the stack.
  const auto lastWhole = std::make_unique<SweepValues>();
  while (IsSet(run.SweepOn)) {
    lastWhole->Keep(e.s.meas);
    e.link.SendString(k.trigger);
    std::int16_t& counter = run.*k.counter;
    counter = 0;
    const int points = std::clamp<int>(set.NumPoints, 0, kMaxPoints);
    const double timeout = set.NumAverages * 1000.0 / 4 + set.NumPoints * 10.0;
    const size_t expected = static_cast<size_t>(points) * static_cast<size_t>(k.recordSize);
    // The instrument sums this many samples into each word of this sweep.
    const int averages = set.NumAverages;
    double deadline = NowMs() + timeout;
    text.clear();
    text.reserve(expected + 8);
    e.s.link.NoResponse = kFalse;

    // Bytes of whole records whose words have been checked: only those may
    // reach the parser. A byte that is not the instrument's shifts every word
    // behind it; at low averaging nearly every shifted word is one the
    // instrument cannot sum, and a sweep with more bytes than its records is
    // not believed at all.
    size_t checked = 0;
    bool failed = false, abort = false;
    for (;;) {
      if (port.AppendAll(text) > 0) {
        const size_t whole = std::min(text.size(), expected) / static_cast<size_t>(k.recordSize) *
                             static_cast<size_t>(k.recordSize);
        if (text.size() > expected ||
            !WordsWithinAverages(std::string_view(text).substr(checked, whole - checked), averages)) {
          failed = true;
          break;
        }
        checked = whole;
        if (static_cast<long>(checked) / k.recordSize > counter) {
          k.parser(e, text);
          deadline = NowMs() + timeout;
        }
      }
      if (NowMs() > deadline) {
        failed = true;
        break;
      }
      if (k.s21 && e.link.NoResponse()) break;
      if (text.size() >= expected) break;
      if (k.s21) e.ui.DoEvents();
      if (mayAbort && !IsSet(run.SweepOn) && text.size() > 4 && text.size() + 1 < expected) {
        abort = true;
        break;
      }
      // Sleep until the next record is complete (or the deadline); a port
      // that has gone will never complete it: that silence is final.
      const int missing = k.recordSize - static_cast<int>(text.size() % k.recordSize);
      const int waitMs = static_cast<int>(std::clamp(deadline - NowMs(), 0.0, double(kLongestWaitMs)));
      if (!port.WaitForCount(missing, waitMs) && !port.IsOpen()) {
        failed = true;
        break;
      }
    }

    // The sweep is whole only when the instrument answers a probe with
    // nothing of the sweep in front of that answer; the failed check leaves
    // the line drained and the instrument idle.
    bool closedBadly = false;
    if (!failed && !abort && !(k.s21 && e.link.NoResponse()) && !CloseReply(port, kProbeTimeoutMs)) {
      failed = closedBadly = true;
    }
    if (failed) {
      e.s.link.NoResponse = kTrue;
      // The instrument may still be in this sweep, and would ignore whatever
      // is sent next; its rest must not open the next reply either.
      if (!closedBadly) StopFailedSweep(port, mayAbort);
      // It may also have been reset or replaced under the sweep: what it
      // holds is known again only once sent again.
      e.s.link.holds.Forget();
      // Nothing of the refused sweep may stay in the arrays, the traces, an
      // export or a calibration.
      lastWhole->PutBack(e.s.meas);
      e.ui.RedrawGraphs(true);
      MsgBox("No Response", MsgButtons::OK, k.noResponseStyle, k.title);
      run.SweepOn = kFalse;
      run.SweepIdle = kTrue;
      SweepOff(e);
      // Nothing will hide these notices later.
      e.ui.ShowNotice(Notice::Updating, false);
      e.ui.ShowNotice(Notice::SweepStopping, false);
      return;
    }
    if (abort) {
      e.link.SendString("O");
      WaitForAbortEnd(port, text);
      counter = static_cast<std::int16_t>(set.NumPoints);
    }
    BetweenSweeps(e, k);
  }
  run.SweepIdle = kTrue;
  run.SweepStatusText = "Sweep Off";
  e.ui.ShowNotice(Notice::SweepStopping, false);
  e.ui.SetStatusPanel(6, run.SweepStatusText);
  e.ui.RedrawGraphs(true);
}

}  // namespace

int RedrawInterval(int numPoints, int numAverages) {
  const int r = static_cast<int>(std::floor(5.13 - 0.13 * numAverages));
  return std::clamp(numPoints / 100 * r, 2, 10);
}

void MeasureS11(Engine& e) { RunLoop(e, kS11); }
void MeasureS11S21(Engine& e) { RunLoop(e, kS11S21); }
void MeasureS21(Engine& e) { RunLoop(e, kS21); }
void MeasureAll(Engine& e) { RunLoop(e, kAll); }

}  // namespace qv
