// What waiting for and checking a reply costs a user of the library, each
// figure next to the time it cannot beat:
// - a whole `Measure` (probe, trigger, reply at 115200 baud, decoding) at
//   11, 101 and 1024 points of an S11 sweep ("M", 12 bytes a point) and at
//   1024 points of a full sweep ("A", 36 bytes a point), next to the bytes'
//   own time on the line;
// - a ready probe that nobody answers (`GetInfo` "STAT" of a silent
//   instrument), next to the probe's 200 ms time-out;
// - `FND` over 16 ports where nothing answers, next to 16 times the search's
//   100 ms time-out.
// The instruments are emulators on pseudo-terminals in this process, paced
// at the line rate both ways.
//
// Counters: ms (mean wall-clock time of one call), best_ms, ref_ms (the
// reference above), over_pct and best_over_pct (how far ms and best_ms lie
// above it, in percent), retries (calls that failed and were made again).
// The `Measure` figures also have bare_ms: a bare client on the same
// emulator that sends the same bytes ("Q", its answer, the trigger) and reads
// the same counts with no checks, right after the library's calls, and
// over_bare_pct, how far ms lies above it.
//
// On a busy machine a call can fail for reasons that have nothing to do with
// what is measured (the emulator's thread held off the processor longer than
// a reply's silence time-out). Such a call is not counted and is made again,
// a few times at most; `retries` shows how often. The sweeps run at 16
// averages: the reply's silence time-out grows with the averages (20 ms
// each), while without dwell pacing the emulator sends the reply at the same
// line rate whatever the averages, and the library decodes it the same way.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/context.h"
#include "automation/quorlink2.h"
#include "emulator/emulator.h"
#include "emulator/pty_client.h"
#include "link/state.h"

namespace {

constexpr double kByteMs = 10.0 / 115200.0 * 1000.0;  // start, 8 data and stop bits
constexpr int kAverages = 16;
constexpr int kMaxRetries = 5;
constexpr double kProbeTimeoutMs = 200.0;
constexpr double kSearchTimeoutMs = 100.0;
constexpr int kPorts = 16;

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void PointPortsNowhere() {
  for (int n = 1; n <= kPorts; ++n) setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), "/nonexistent/bench", 1);
  setenv("QUORVIEW_UNATTENDED", "1", 1);
}

// Times `call` once per iteration; a call that fails is made again and only
// the one that succeeds is counted. Sets the counters against `refMs`.
void TimeCalls(benchmark::State& state, double refMs, const std::function<bool()>& call) {
  double total = 0.0, best = 0.0;
  int retries = 0;
  for (auto _ : state) {
    for (int attempt = 0;; ++attempt) {
      const auto t0 = Clock::now();
      const bool ok = call();
      const double ms = Ms(t0);
      if (ok) {
        total += ms;
        best = best == 0.0 ? ms : std::min(best, ms);
        break;
      }
      if (attempt == kMaxRetries) return state.SkipWithError("the call failed every time");
      ++retries;
    }
  }
  const double mean = total / double(state.iterations());
  state.counters["ms"] = mean;
  state.counters["best_ms"] = best;
  state.counters["ref_ms"] = refMs;
  state.counters["over_pct"] = (mean - refMs) / refMs * 100.0;
  state.counters["best_over_pct"] = (best - refMs) / refMs * 100.0;
  state.counters["retries"] = retries;
}

// The emulator on COM1 (nothing on the other ports) and the library
// connected to it with a plan of `points` points at `kAverages` averages.
struct Connected {
  explicit Connected(int points) {
    PointPortsNowhere();
    path = emu.start();
    setenv("QUORVIEW_COM1", path.c_str(), 1);
    qv::lib::ResetThreadContext();
    ok = q.FND() == 1 && q.SetFreqPlan(3.0, 3.0, std::int16_t(points), std::int16_t(0)) == "OK" &&
         q.SetEnhance(std::string("AVER"), std::int16_t(kAverages)) == "OK";
    emu.setPacing(qv::emu::Pacing{true, false});
  }
  qv::emu::Emulator emu;
  std::string path;
  Quorlink_02 q;
  bool ok = false;
};

// The probe, its answer, the trigger and the reply.
double WireMs(int points, int bytesPerPoint) { return (3.0 + double(points) * bytesPerPoint) * kByteMs; }

// A bare client's `Measure` on the same emulator: "Q" and its answer, the
// trigger and the reply's count, nothing checked; the mean of `n` whole
// exchanges in ms, or 0 when one did not come whole.
double BareMeasureMs(Connected& b, const char* trigger, int points, int bytesPerPoint, int n) {
  if (!b.emu.waitUntilIdle(5000)) return 0;
  qv::emu::PtyClient client(b.path);
  const std::size_t count = std::size_t(points) * std::size_t(bytesPerPoint);
  double total = 0;
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    client.send("Q");
    if (client.read(1, 2000).size() != 1) return 0;
    client.send(trigger);
    if (client.read(count, 2000).size() != count) return 0;
    total += Ms(t0);
  }
  return total / n;
}

void SetBare(benchmark::State& state, double bareMs) {
  state.counters["bare_ms"] = bareMs;
  state.counters["over_bare_pct"] = bareMs > 0 ? (state.counters["ms"] - bareMs) / bareMs * 100.0 : 0.0;
}

void BM_MeasureS11(benchmark::State& state) {
  const int points = int(state.range(0));
  Connected b(points);
  if (!b.ok) return state.SkipWithError("no instrument");
  // An ideal one-port calibration in use: "M" sweeps, 12 bytes a point.
  qv::State& s = b.q.context().state->shared;
  s.cal.CalPresent = s.cal.CalS11On = qv::kTrue;
  s.cal.Terms.ERFRe.Fill(1.0);
  TimeCalls(state, WireMs(points, 12), [&] { return b.q.Measure(std::string("S11")) == "OK"; });
  SetBare(state, BareMeasureMs(b, "M", points, 12, int(state.iterations())));
}
BENCHMARK(BM_MeasureS11)->Arg(11)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeasureS11)->Arg(101)->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeasureS11)->Arg(1024)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MeasureAll(benchmark::State& state) {
  const int points = int(state.range(0));
  Connected b(points);
  if (!b.ok) return state.SkipWithError("no instrument");
  // An ideal two-port calibration in use: "A" sweeps, 36 bytes a point.
  qv::State& s = b.q.context().state->shared;
  s.cal.CalPresent = s.cal.Cal12TermOn = qv::kTrue;
  qv::ErrorTerms& t = s.cal.Terms;
  for (qv::PointArray* a : {&t.ERFRe, &t.ERRRe, &t.ETFRe, &t.ETRRe}) a->Fill(1.0);
  TimeCalls(state, WireMs(points, 36), [&] { return b.q.Measure(std::string("ALL")) == "OK"; });
  SetBare(state, BareMeasureMs(b, "A", points, 36, int(state.iterations())));
}
BENCHMARK(BM_MeasureAll)->Arg(1024)->Iterations(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A connected instrument that stops answering the ready probe.
void BM_UnansweredProbe(benchmark::State& state) {
  Connected b(11);
  if (!b.ok) return state.SkipWithError("no instrument");
  b.emu.addFault(qv::emu::Fault::noReply("Q"));
  TimeCalls(state, kProbeTimeoutMs, [&] { return b.q.GetInfo("STAT") == "E"; });
}
BENCHMARK(BM_UnansweredProbe)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every port of the search exists and stays silent.
void BM_SearchSilentPorts(benchmark::State& state) {
  PointPortsNowhere();
  std::vector<std::unique_ptr<qv::emu::Emulator>> silent;
  for (int n = 1; n <= kPorts; ++n) {
    silent.push_back(std::make_unique<qv::emu::Emulator>());
    setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), silent.back()->start().c_str(), 1);
    silent.back()->setPacing(qv::emu::Pacing{true, false});
    silent.back()->addFault(qv::emu::Fault::noReply("Q"));
  }
  qv::lib::ResetThreadContext();
  Quorlink_02 q;
  TimeCalls(state, kPorts * kSearchTimeoutMs, [&] { return q.FND() == 0; });
}
BENCHMARK(BM_SearchSilentPorts)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
