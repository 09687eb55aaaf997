// Measure: dispatch by the applied calibration type, the four sweep drivers
// and their decoders.

#include "automation/measurement.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>

#include "automation/engine.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "link/point_parsers.h"

using namespace qv;
using namespace qv::lib;

namespace qv::lib {

namespace {

// A client callback set on the context replaces the Qt fallback entirely. Without one, queued
// events run only when a QCoreApplication exists and lives on the calling thread; from any other
// thread, or with no application, the yield does nothing. A Measure started from those events
// finds SweepIdle cleared and answers "".
void YieldAfterPoint(Context& c) {
  if (c.pointYield) {
    c.pointYield();
    return;
  }
  QCoreApplication* app = QCoreApplication::instance();
  if (app && app->thread() == QThread::currentThread()) QCoreApplication::processEvents();
}

// Not the program's point loop: the library decodes the whole reply after the
// sweep, from its first point, and draws nothing.
template <typename Point>
void EachPoint(Context& c, const std::string& reply, int size, std::int16_t& counter, bool yields,
               Point point) {
  // n counts only complete records in the reply, capped as the header states. The counter is
  // raised before the point is decoded, so a yield after point 0 already reads 1 done, and a
  // cut-short reply leaves it at the number actually decoded.
  const int n = RecordsAvailable(c.state->shared, reply, size);
  counter = 0;
  while (counter < n) {
    const int p = counter;
    ++counter;
    point(p);
    if (yields) YieldAfterPoint(c);
  }
}

// One sweep type: its trigger command, the reply bytes per point, its decoder and the two texts it
// answers on refusal.
struct Driver {
  const char* trigger;
  int bytesPerPoint;
  std::string (*decode)(Context&, const std::string&);
  const char* noCalibration;
  const char* noResponse;
};

// Dispatch order lives in MeasureDispatch, not in this table.
const Driver kS11Driver{"M", 12, ProcessS11Data, "No Calibration (Measure S11)", "No Response (measure S11)"};
const Driver kS21Driver{"S", 12, ProcessS21Data, "No Calibration (measure S21)", "No Response (measure S21)"};
const Driver kS11S21Driver{"YO", 18, ProcessS11S21Data, "No Calibration (Measure All)",
                           "No Response (measure all)"};
const Driver kAllDriver{"A", 36, ProcessAllData, "No Calibration (Measure All)", "No Response (measure all)"};

// Every exit path sets SweepIdle back to kTrue, which MeasureDispatch cleared. Without that, each
// later Measure would answer "".
std::string RunDriver(Context& c, const Driver& d) {
  State& s = c.state->shared;
  RunState& run = s.run;
  if (!IsSet(s.cal.CalPresent)) {
    run.SweepIdle = kTrue;
    return d.noCalibration;
  }
  // The ready probe runs only once the instrument holds. A probe answered "E" refuses the sweep
  // before the trigger is sent.
  if (!EnsureInstrumentHolds(c) || CheckReady(c) == "E") {
    run.SweepIdle = kTrue;
    return d.noResponse;
  }
  run.SweepOn = kTrue;
  run.SweepStatusText = "SWEEP ON";
  SendString(c, d.trigger);
  // Formed in 32 bits. For example, 101 points of the full sweep expect 101 × 36 = 3636 bytes. The
  // silence allowed is 20 ms per average, so 10 averages give 200 ms.
  const std::int32_t count = std::int32_t(s.settings.NumPoints) * d.bytesPerPoint;
  // A failed reply (time-out, bytes beyond the count, a word the
  // instrument cannot sum) is dropped whole and the instrument settled.
  const std::string reply = ReadWords(c, count, std::int32_t(s.settings.NumAverages) * 20);
  // The link's NoResponse flag, not the reply's length, decides. On failure the decoder is
  // skipped, so the measurement arrays keep the previous sweep.
  const std::string result = IsSet(s.link.NoResponse) ? std::string(d.noResponse) : d.decode(c, reply);
  // The state is reset only after decoding, so a nested Measure from a yield sees SweepOn set and
  // SweepIdle clear, and is refused.
  run.SweepIdle = kTrue;
  run.SweepOn = kFalse;
  run.SweepStatusText = "Sweep Off";
  return result;
}

}  // namespace

// Sets all eight flags unconditionally. The results are recomputed later from the new data.
void MarkDerivedStale(LibraryState& st) {
  LibraryOnly& l = st.lib;
  for (Flag* f : {&l.GdStaleS11, &l.GdStaleS21, &l.GdStaleS12, &l.GdStaleS22, &l.TdStaleS11, &l.TdStaleS21,
                  &l.TdStaleS12, &l.TdStaleS22})
    *f = kTrue;
}

// Returns "" while a sweep is in progress. Staleness is marked before the driver is chosen, so "No
// cal" and the drivers' refusals also mark it. The first applied flag wins: with both CalS11On and
// Cal12TermOn set, the S11 driver sends "M".
std::string MeasureDispatch(Context& c) {
  State& s = c.state->shared;
  if (!IsSet(s.run.SweepIdle) || IsSet(s.run.SweepOn)) return {};
  MarkDerivedStale(*c.state);
  const CalData& cal = s.cal;
  const Driver* d = IsSet(cal.CalS11On)      ? &kS11Driver
                    : IsSet(cal.CalS21On)    ? &kS21Driver
                    : IsSet(cal.CalS11S21On) ? &kS11S21Driver
                    : IsSet(cal.Cal12TermOn) ? &kAllDriver
                                             : nullptr;
  if (!d) return "No cal";
  // Marks the library busy for the whole of RunDriver, including the decoders' yields.
  s.run.SweepIdle = kFalse;
  return RunDriver(c, *d);
}

// The only decoder that never yields between points.
std::string ProcessS11Data(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  EachPoint(c, reply, 12, s.run.PointsDoneS11, false, [&](int p) { DecodeS11Point(s, reply, p); });
  return "OK";
}

// Any overloaded point sets the text, and decoding still runs to the last complete point.
std::string ProcessS21Data(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  std::string result = "OK";
  EachPoint(c, reply, 12, s.run.PointsDoneS21, true, [&](int p) {
    // The reflection of earlier sweeps goes into the renormalisation as it is.
    if (DecodeS21Point(s, reply, p, true).port2) result = "Port 2 overload";
  });
  return result;
}

std::string ProcessS11S21Data(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  std::string result = "OK";
  EachPoint(c, reply, 18, s.run.PointsDoneAll, true, [&](int p) {
    if (DecodeS11S21Point(s, reply, p).port2) result = "Port 2 overload";
  });
  return result;
}

// Within one point a port 1 overload overrides port 2. Across points, the last overloaded point
// decides the text.
std::string ProcessAllData(Context& c, const std::string& reply) {
  State& s = c.state->shared;
  std::string result = "OK";
  EachPoint(c, reply, 36, s.run.PointsDoneAll, true, [&](int p) {
    const PointOverload o = DecodeAllPoint(s, reply, p);
    if (o.port2) result = "Port 2 Overload!";
    if (o.port1) result = "Port 1 Overload!";
  });
  return result;
}

}  // namespace qv::lib

// The text is upper-cased first, so "s21" and "All" are accepted. The type swept comes from the
// applied calibration, not from the text: "S22" under Cal12TermOn sends "A".
Quorlink_02::Text Quorlink_02::Measure(const Variant& para) {
  RefuseOtherThreads();
  Context& c = *context_;
  return Member([&]() -> std::string {
    if (!Connected(c)) return "Error";
    const std::string p = Upper(para.ToText());
    const CalData& cal = c.state->shared.cal;
    // Refuses a parameter the applied type cannot give, for example "S11" under a response (S21)
    // calibration. Any other text passes on to dispatch.
    const bool noValid = (p == "S11" && IsSet(cal.CalS21On)) || (p == "S21" && IsSet(cal.CalS11On)) ||
                         (p == "S11+S21" && (IsSet(cal.CalS11On) || IsSet(cal.CalS21On))) ||
                         ((p == "S12" || p == "S22" || p == "ALL") && !IsSet(cal.Cal12TermOn));
    if (noValid) return "No valid cal";
    return MeasureDispatch(c);
  });
}
