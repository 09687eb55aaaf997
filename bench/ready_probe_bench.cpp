// The ready probe that opens every exchange clears the line first, so that
// no byte left from an earlier exchange is read as part of a reply. This
// measures what that costs a user: a whole 1024-point sweep through the
// library (probe, trigger, 12 288 reply bytes at 115200 baud, decoding) and
// the probe exchange alone, against the emulator on a pseudo-terminal.
//
// Counters: ms_per_sweep and ms_per_probe, the wall-clock time of one, and
// retries, the steps that failed and were made again (a repeated sweep or
// probe is in the figure's time).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "automation/context.h"
#include "automation/engine.h"
#include "automation/quorlink2.h"
#include "emulator/emulator.h"
#include "link/state.h"

namespace {

constexpr int kPoints = 1024;
// The library gives a sweep's reply 20 ms of silence per average. One
// average allows too little on a busy machine, where the emulator's thread
// can stand still for longer; 50 allow a second and cost nothing against an
// emulator that does not pace its averaging.
constexpr int kAverages = 50;
// A step that fails all the same (the connection, a sweep, a probe) is made
// again, up to this many times in a row, and counted: the figure stands
// under load too.
constexpr int kRetries = 3;

// Runs `attempt` until it succeeds, at most kRetries times more; counts the
// repeats in `retries`. False when every attempt failed.
template <typename F>
bool WithRetries(F attempt, int& retries) {
  for (int n = 0; n <= kRetries; ++n) {
    if (attempt()) return true;
    if (n < kRetries) ++retries;
  }
  return false;
}

// The emulator at the line rate on COM1 and the library connected to it
// with a 1024-point plan and an ideal S11 calibration in use.
struct Bench {
  Bench() {
    for (int n = 1; n <= 16; ++n) setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), "/nonexistent/bench", 1);
    setenv("QUORVIEW_UNATTENDED", "1", 1);
    setenv("QUORVIEW_COM1", emu.start().c_str(), 1);
    qv::lib::ResetThreadContext();
    ok = WithRetries([&] { return q.FND() == 1; }, retries) &&
         WithRetries([&] { return q.SetFreqPlan(3.0, 3.0, std::int16_t(kPoints), std::int16_t(0)) == "OK"; },
                     retries) &&
         WithRetries([&] { return q.SetEnhance("AVER", std::int16_t(kAverages)) == "OK"; }, retries);
    emu.setPacing(qv::emu::Pacing{true, false});
    qv::State& s = q.context().state->shared;
    s.cal.CalPresent = s.cal.CalS11On = qv::kTrue;
    s.cal.Terms.ERFRe.Fill(1.0);
  }
  qv::emu::Emulator emu;
  Quorlink_02 q;
  int retries = 0;
  bool ok = false;
};

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void BM_Sweep1024(benchmark::State& state) {
  Bench b;
  if (!b.ok) return state.SkipWithError("no instrument");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!WithRetries([&] { return b.q.Measure("S11") == "OK"; }, b.retries))
      return state.SkipWithError("the sweep failed every time");
  }
  state.counters["ms_per_sweep"] = Ms(start) / double(state.iterations());
  state.counters["retries"] = b.retries;
}
BENCHMARK(BM_Sweep1024)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_ReadyProbe(benchmark::State& state) {
  Bench b;
  if (!b.ok) return state.SkipWithError("no instrument");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!WithRetries([&] { return qv::lib::CheckReady(b.q.context()) != "E"; }, b.retries))
      return state.SkipWithError("no answer every time");
  }
  state.counters["ms_per_probe"] = Ms(start) / double(state.iterations());
  state.counters["retries"] = b.retries;
}
BENCHMARK(BM_ReadyProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
