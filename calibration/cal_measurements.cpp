#include "calibration/cal_measurements.h"

#include <algorithm>
#include <cmath>

#include "link/complex_math.h"
#include "link/engine.h"
#include "link/point_values.h"
#include "link/serial_link.h"
#include "link/settings_commands.h"
#include "link/standard_averaging.h"
#include "platform/clock.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "platform/user_input_block.h"

namespace qv {

namespace {
// Longest wait without letting window events run while a standard streams.
constexpr double kEventIntervalMs = 10;
}  // namespace

std::string CalReadSerial(Engine& e, int count, double timeoutMs) {
  // A standard streams for seconds. The windows keep painting meanwhile (a
  // closed prompt must not stay on screen), but a click or key given now
  // must not act on the calibration window once the standard is in: a second
  // click on the prompt's OK would land on a type option.
  UserInputBlock block;
  SerialPort& port = e.link.Port();
  double deadline = NowMs() + timeoutMs;
  e.ui.SetCalProgress(0);
  std::string reply;
  e.s.link.NoResponse = kFalse;
  for (;;) {
    if (port.BytesWaiting() > 0) {
      reply += port.ReadAll();
      deadline = NowMs() + timeoutMs;
    }
    const double now = NowMs();
    if (now > deadline) e.s.link.NoResponse = kTrue;
    if (IsSet(e.s.link.NoResponse)) break;
    if (static_cast<int>(reply.size()) >= count) break;
    const float percent = static_cast<float>(reply.size()) / static_cast<float>(count) * 100.0f;
    e.ui.SetCalProgress(static_cast<int>(RoundHalfEven(percent)));
    block.LetEventsRun();
    // Sleep until bytes are waiting; over a silent line, wake often enough
    // for the windows to keep painting, and wait again past a wait that
    // rounding ended short of the deadline.
    const double left = std::clamp(deadline - now, 1.0, kEventIntervalMs);
    if (!port.WaitForBytes(static_cast<int>(std::ceil(left))) && !port.IsOpen()) {
      // A vanished port brings nothing more.
      e.s.link.NoResponse = kTrue;
      break;
    }
  }
  // A standard is believed only whole: its count with nothing behind it,
  // and every word one the instrument can sum at the averaging in force. A
  // byte that is not the instrument's would shift every value after it.
  if (!IsSet(e.s.link.NoResponse) && (reply.size() > static_cast<size_t>(std::max(count, 0)) ||
                                      !WordsWithinAverages(reply, e.s.settings.NumAverages))) {
    e.s.link.NoResponse = kTrue;
  } else if (!IsSet(e.s.link.NoResponse)) {
    // Nothing of it may still be on its way: the instrument's next answer
    // must come alone. A failed check leaves the line drained and idle.
    if (!CloseReply(port, kProbeTimeoutMs)) e.s.link.NoResponse = kTrue;
    return reply;
  }
  // The instrument may still be in the sweep, ignoring all but the abort;
  // nothing else may be sent before it has ended. It may also have been
  // reset or replaced: what it holds is known again only once sent again.
  if (IsSet(e.s.link.NoResponse)) {
    StopFailedSweep(port, Val(e.s.instrument.FirmwareVersion) > 1.0);
    e.s.link.holds.Forget();
  }
  return reply;
}

double ShortRecordTimeoutMs(int numAverages, int numPoints) { return numAverages * 250.0 + numPoints * 20.0; }
double FullRecordTimeoutMs(int numAverages) { return numAverages * 100.0; }

namespace {

enum class Mode { S11, S21, Both, Full };

int RecordSize(Mode m) {
  switch (m) {
    case Mode::S11:
    case Mode::S21: return 12;
    case Mode::Both: return 18;
    case Mode::Full: return 36;
  }
  return 36;
}

double TimeoutFor(Mode m, const Settings& set) {
  return m == Mode::Full ? FullRecordTimeoutMs(set.NumAverages) : ShortRecordTimeoutMs(set.NumAverages, set.NumPoints);
}

// Mode command and trigger of one sweep. The instrument is left in the
// standard's mode: a sweep of another type sends its own first. (A reply
// that fails forgets the mode with everything else.)
void Trigger(Engine& e, Mode m) {
  const auto mode = [&e](const char* command) {
    e.link.SendString(command);
    e.s.link.holds.mode = command;
  };
  switch (m) {
    case Mode::S11:
      mode("YF");
      e.link.SendString("M");
      break;
    case Mode::S21:
      mode("YE");
      e.link.SendString("S");
      break;
    case Mode::Both:
      mode("YP");
      // The instrument needs the pause of a probe after the mode change; a
      // silent instrument shows up at the read.
      e.link.CheckReady();
      e.link.SendString("YO");
      break;
    case Mode::Full:
      mode("YG");
      e.link.SendString("A");
      break;
  }
}

// One point record of a reply. Byte numbers count from 1 within the record,
// as the record layouts are written.
class Record {
 public:
  Record(const std::string& reply, int point, int size, const State& s)
      : r_(reply), base_(static_cast<size_t>(point) * size), s_(s) {}

  // Raw ratio (receiver I + j Q) / (reference I + j Q).
  Complex Ratio(int numI, int numQ, int denI, int denQ) const {
    const double offA = s_.instrument.RxOffsetA, offB = s_.instrument.RxOffsetB;
    return ComplexDiv(Complex(Word(numI) - offB, Word(numQ) - offB), Complex(Word(denI) - offA, Word(denQ) - offA));
  }

 private:
  double Word(int byte) const {
    const size_t i = base_ + static_cast<size_t>(byte) - 1;
    return AdcToVolts(Byte(i), Byte(i + 1), Byte(i + 2), s_.settings.NumAverages);
  }
  int Byte(size_t i) const { return static_cast<unsigned char>(r_[i]); }

  const std::string& r_;
  size_t base_;
  const State& s_;
};

// The ratios the routines take from the records.
// The test receiver of the 12-byte record: port 1 after "YF", port 2 after "YE".
Complex TestOf12(const Record& r) { return r.Ratio(4, 10, 1, 7); }
Complex Reflection1Of18(const Record& r) { return r.Ratio(7, 16, 1, 10); }
Complex TransmissionOf18(const Record& r) { return r.Ratio(4, 13, 1, 10); }
Complex Reflection1Of36(const Record& r) { return r.Ratio(7, 16, 1, 10); }
Complex ForwardOf36(const Record& r) { return r.Ratio(4, 13, 1, 10); }
Complex Reflection2Of36(const Record& r) { return r.Ratio(22, 31, 19, 28); }
Complex ReverseOf36(const Record& r) { return r.Ratio(25, 34, 19, 28); }

void NoResponseBox(const std::string& title) { MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, title); }

// Prompt, trigger and read of one sweep; false when the reader timed out
// (after showing the box), so nothing of the read is stored.
bool Sweep(Engine& e, Mode m, const std::string& title, const std::string& prompt, std::string& reply,
           double timeoutMs) {
  MsgBox(prompt, MsgButtons::OK, MsgStyle::Information, title);
  Trigger(e, m);
  e.ui.SetCalProgress(0);
  reply = CalReadSerial(e, e.s.settings.NumPoints * RecordSize(m), timeoutMs);
  if (IsSet(e.s.link.NoResponse)) {
    NoResponseBox(title);
    return false;
  }
  return true;
}

struct Standard {
  std::string title;
  std::string prompt;
  Mode mode;
  bool load;  // load steps probe first and show a full bar at the end
  std::function<void(const Record&, int k)> store;
};

// Runs `body` with the averaging raised for the standard and puts the count
// back afterwards, whether or not the body completed. Nothing is measured
// without a plan, when the raised count was not taken, or when the
// instrument does not hold the rest of what the standard is measured with.
bool WithRaisedAveraging(Engine& e, const std::string& title, const std::function<bool()>& body) {
  if (!IsSet(e.s.run.SweepLoaded)) {
    MsgBox("Sweep Not Set", MsgButtons::OK, MsgStyle::Exclamation, title);
    return false;
  }
  const auto raise = [&] {
    const bool taken = SetAverages(e);
    // The periodic job stays off while the standard is measured; a count
    // that was not taken ends the standard, and the job comes back.
    e.ui.SetTimerEnabled(1, !taken);
    return taken;
  };
  return WithStandardAveraging(e.s.settings, raise, [&] { SetAverages(e); }, [&] {
    e.link.EnsurePortOpen();
    return EnsureInstrumentHolds(e, title.c_str()) && body();
  });
}

bool MeasureStandard(Engine& e, const Standard& st) {
  return WithRaisedAveraging(e, st.title, [&] {
    if (st.load) {
      e.link.CheckReady();
      if (e.link.NoResponse()) {
        NoResponseBox(st.title);
        return false;
      }
    }
    std::string reply;
    if (!Sweep(e, st.mode, st.title, st.prompt, reply, TimeoutFor(st.mode, e.s.settings))) return false;
    if (st.load) e.ui.SetCalProgress(100);
    const int size = RecordSize(st.mode);
    for (int i = 0; i < e.s.settings.NumPoints; ++i) st.store(Record(reply, i, size, e.s), i + 1);
    return true;
  });
}

std::string Mm(float offset) { return FormatSingle(offset * 1000.0f, "#0.00"); }

std::string PortPrompt(const char* what, const State& s) {
  return std::string(what) + " on Port 1 (" + Mm(s.kit.Kit1Offset) + "mm)";
}
std::string BothPortsPrompt(const char* what, const State& s) {
  return std::string(what) + " on Ports 1 and 2 (" + Mm(s.kit.Kit1Offset) + " / " + Mm(s.kit.Kit2Offset) + "mm)";
}

const char kLoadTitle[] = "Load Cal";
const char kShortTitle[] = "Short Cal";
const char kOpenTitle[] = "Open Cal";
const char kThroughTitle[] = "Through Cal";
const char kIsoTitle[] = "Iso Cal";

}  // namespace

// ---------------------------------------------------------------------------
// Reflection standards.

bool CalLoadS11(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kLoadTitle, "Matched Load on Port 1", Mode::S11, true,
                        [&](const Record& r, int k) { SetPointValue(m.StdLoad1Re, m.StdLoad1Im, k, TestOf12(r)); }});
}

bool CalShortS11(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kShortTitle, PortPrompt("Short Circuit", c.e.s), Mode::S11, false,
                        [&](const Record& r, int k) { SetPointValue(m.StdShort1Re, m.StdShort1Im, k, TestOf12(r)); }});
}

bool CalOpenS11(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kOpenTitle, PortPrompt("Open Circuit", c.e.s), Mode::S11, false,
                        [&](const Record& r, int k) { SetPointValue(m.StdOpen1Re, m.StdOpen1Im, k, TestOf12(r)); }});
}

bool CalLoadBoth(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kLoadTitle, "Matched Load on Port 1", Mode::Both, true,
                        [&](const Record& r, int k) { SetPointValue(m.StdLoad1Re, m.StdLoad1Im, k, Reflection1Of18(r)); }});
}

bool CalShortBoth(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kShortTitle, PortPrompt("Short Circuit", c.e.s), Mode::Both, false,
                        [&](const Record& r, int k) { SetPointValue(m.StdShort1Re, m.StdShort1Im, k, Reflection1Of18(r)); }});
}

bool CalOpenBoth(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kOpenTitle, PortPrompt("Open Circuit", c.e.s), Mode::Both, false,
                        [&](const Record& r, int k) { SetPointValue(m.StdOpen1Re, m.StdOpen1Im, k, Reflection1Of18(r)); }});
}

bool CalLoadAll(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  ErrorTerms& t = c.e.s.cal.Terms;
  return MeasureStandard(c.e, {kLoadTitle, "Matched Load on Ports 1 & 2", Mode::Full, true, [&](const Record& r, int k) {
                          SetPointValue(m.StdLoad1Re, m.StdLoad1Im, k, Reflection1Of36(r));
                          SetPointValue(t.EXFRe, t.EXFIm, k, ForwardOf36(r));
                          SetPointValue(m.StdLoad2Re, m.StdLoad2Im, k, Reflection2Of36(r));
                          SetPointValue(t.EXRRe, t.EXRIm, k, ReverseOf36(r));
                        }});
}

bool CalShortAll(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kShortTitle, BothPortsPrompt("Short Circuit", c.e.s), Mode::Full, false,
                        [&](const Record& r, int k) {
                          SetPointValue(m.StdShort1Re, m.StdShort1Im, k, Reflection1Of36(r));
                          SetPointValue(m.StdShort2Re, m.StdShort2Im, k, Reflection2Of36(r));
                        }});
}

bool CalOpenAll(CalMeasureContext& c) {
  Measurement& m = c.e.s.meas;
  return MeasureStandard(c.e, {kOpenTitle, BothPortsPrompt("Open Circuit", c.e.s), Mode::Full, false,
                        [&](const Record& r, int k) {
                          SetPointValue(m.StdOpen1Re, m.StdOpen1Im, k, Reflection1Of36(r));
                          SetPointValue(m.StdOpen2Re, m.StdOpen2Im, k, Reflection2Of36(r));
                        }});
}

bool Match_Cal4(CalMeasureContext& c, bool port1) {
  Measurement& m = c.e.s.meas;
  ErrorTerms& t = c.e.s.cal.Terms;
  return MeasureStandard(c.e, {kLoadTitle, port1 ? "Matched Load on Port 1" : "Matched Load on Port 2", Mode::Full, true,
                        [&](const Record& r, int k) {
                          if (port1) {
                            SetPointValue(m.StdLoad1Re, m.StdLoad1Im, k, Reflection1Of36(r));
                            SetPointValue(t.EXFRe, t.EXFIm, k, ForwardOf36(r));
                          } else {
                            SetPointValue(m.StdLoad2Re, m.StdLoad2Im, k, Reflection2Of36(r));
                            SetPointValue(t.EXRRe, t.EXRIm, k, ReverseOf36(r));
                          }
                        }});
}

// The one-kit type uses the port-1 kit on both ports, so both prompts show
// its offset.
bool Open_Cal4(CalMeasureContext& c, bool port1) {
  Measurement& m = c.e.s.meas;
  const std::string prompt =
      std::string(port1 ? "Open Circuit on Port 1 " : "Open Circuit on Port 2 ") + " (" + Mm(c.e.s.kit.Kit1Offset) + ")";
  return MeasureStandard(c.e, {kOpenTitle, prompt, Mode::Full, false, [&](const Record& r, int k) {
                          if (port1)
                            SetPointValue(m.StdOpen1Re, m.StdOpen1Im, k, Reflection1Of36(r));
                          else
                            SetPointValue(m.StdOpen2Re, m.StdOpen2Im, k, Reflection2Of36(r));
                        }});
}

bool Short_Cal4(CalMeasureContext& c, bool port1) {
  Measurement& m = c.e.s.meas;
  const std::string prompt =
      std::string(port1 ? "Short Circuit on Port 1" : "Short Circuit on Port 2") + " (" + Mm(c.e.s.kit.Kit1Offset) + ")";
  return MeasureStandard(c.e, {kShortTitle, prompt, Mode::Full, false, [&](const Record& r, int k) {
                          if (port1)
                            SetPointValue(m.StdShort1Re, m.StdShort1Im, k, Reflection1Of36(r));
                          else
                            SetPointValue(m.StdShort2Re, m.StdShort2Im, k, Reflection2Of36(r));
                        }});
}

// ---------------------------------------------------------------------------
// Through and isolation standards: no ready probe, the bar stays where the
// reader left it.

namespace {

// As MeasureStandard, for the transmission routines: a complete through
// also records that a through exists.
bool MeasureTransmission(Engine& e, const Standard& st, bool through) {
  return WithRaisedAveraging(e, st.title, [&] {
    std::string reply;
    if (!Sweep(e, st.mode, st.title, st.prompt, reply, TimeoutFor(st.mode, e.s.settings))) return false;
    const int size = RecordSize(st.mode);
    for (int i = 0; i < e.s.settings.NumPoints; ++i) st.store(Record(reply, i, size, e.s), i + 1);
    if (through) e.s.cal.ThruCalPresent = kTrue;
    return true;
  });
}

void StoreFullThrough(CalMeasureContext& c, const Record& r, int k) {
  ErrorTerms& t = c.e.s.cal.Terms;
  SetPointValue(t.ETFRe, t.ETFIm, k, ForwardOf36(r));
  SetPointValue(c.thru.ThruS11Re, c.thru.ThruS11Im, k, Reflection1Of36(r));
  SetPointValue(t.ETRRe, t.ETRIm, k, ReverseOf36(r));
  SetPointValue(c.thru.ThruS22Re, c.thru.ThruS22Im, k, Reflection2Of36(r));
}

}  // namespace

bool CalThruS21(CalMeasureContext& c) {
  ErrorTerms& t = c.e.s.cal.Terms;
  return MeasureTransmission(c.e, {kThroughTitle, "Connect Through", Mode::S21, false,
                            [&](const Record& r, int k) { SetPointValue(t.ETFRe, t.ETFIm, k, TestOf12(r)); }},
                      true);
}

bool CalThruBoth(CalMeasureContext& c) {
  ErrorTerms& t = c.e.s.cal.Terms;
  return MeasureTransmission(c.e, {kThroughTitle, "Connect Through", Mode::Both, false,
                            [&](const Record& r, int k) {
                              SetPointValue(t.ETFRe, t.ETFIm, k, TransmissionOf18(r));
                              SetPointValue(c.thru.ThruS11Re, c.thru.ThruS11Im, k, Reflection1Of18(r));
                            }},
                      true);
}

bool CalThruAll(CalMeasureContext& c) {
  return MeasureTransmission(c.e, {kThroughTitle, "Connect Through (0.00 mm)", Mode::Full, false,
                            [&](const Record& r, int k) { StoreFullThrough(c, r, k); }},
                      true);
}

bool ThruCal4(CalMeasureContext& c) {
  return MeasureTransmission(c.e, {kThroughTitle, "Connect through using Through Standard", Mode::Full, false,
                            [&](const Record& r, int k) { StoreFullThrough(c, r, k); }},
                      true);
}

bool CalIsoS21(CalMeasureContext& c) {
  ErrorTerms& t = c.e.s.cal.Terms;
  return MeasureTransmission(c.e, {kIsoTitle, "Terminate Ports 1 & 2", Mode::S21, false,
                            [&](const Record& r, int k) { SetPointValue(t.EXFRe, t.EXFIm, k, TestOf12(r)); }},
                      false);
}

bool CalIsoBoth(CalMeasureContext& c) {
  ErrorTerms& t = c.e.s.cal.Terms;
  return MeasureTransmission(c.e, {kIsoTitle, "Terminate Ports 1 & 2", Mode::Both, false,
                            [&](const Record& r, int k) { SetPointValue(t.EXFRe, t.EXFIm, k, TransmissionOf18(r)); }},
                      false);
}

bool CalIsoAll(CalMeasureContext& c) {
  Engine& e = c.e;
  return WithRaisedAveraging(e, kIsoTitle, [&] {
    const bool twoSteps = e.s.cal.IsolationMethod == 2;
    Measurement& m = e.s.meas;
    ErrorTerms& t = e.s.cal.Terms;
    const int n = e.s.settings.NumPoints;
    std::string reply;
    if (!Sweep(e, Mode::Full, kIsoTitle,
               twoSteps ? "DUT on Port 1, Matched load on Port 2 " : "DUT on Port 1, DUT on Port 2 ", reply,
               FullRecordTimeoutMs(e.s.settings.NumAverages)))
      return false;
    for (int i = 0; i < n; ++i) {
      const Record r(reply, i, 36, e.s);
      SetPointValue(m.IsoRefl1Re, m.IsoRefl1Im, i + 1, Reflection1Of36(r));
      SetPointValue(t.EXF1Re, t.EXF1Im, i + 1, ForwardOf36(r));
      SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i + 1, Reflection2Of36(r));
      SetPointValue(t.EXR1Re, t.EXR1Im, i + 1, ReverseOf36(r));
    }
    if (!twoSteps) return true;
    // The second sweep waits with the longer time-out of the short records.
    if (!Sweep(e, Mode::Full, kIsoTitle, "Matched load on Port 1, DUT on Port 2 ", reply,
               ShortRecordTimeoutMs(e.s.settings.NumAverages, n)))
      return false;
    for (int i = 0; i < n; ++i) {
      const Record r(reply, i, 36, e.s);
      SetPointValue(t.EXF2Re, t.EXF2Im, i + 1, ForwardOf36(r));
      SetPointValue(m.IsoRefl2Re, m.IsoRefl2Im, i + 1, Reflection2Of36(r));
      SetPointValue(t.EXR2Re, t.EXR2Im, i + 1, ReverseOf36(r));
    }
    return true;
  });
}

}  // namespace qv
