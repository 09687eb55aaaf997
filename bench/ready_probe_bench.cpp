// The ready probe that opens every exchange clears the line first, so that
// no byte left from an earlier exchange is read as part of a reply. This
// measures what that costs a user: a whole 1024-point sweep through the
// library (probe, trigger, 12 288 reply bytes at 115200 baud, decoding) and
// the probe exchange alone, against the emulator on a pseudo-terminal.
//
// Counters: ms_per_sweep and ms_per_probe, the wall-clock time of one.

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

// The emulator at the line rate on COM1 and the library connected to it
// with a 1024-point plan and an ideal S11 calibration in use.
struct Bench {
  Bench() {
    for (int n = 1; n <= 16; ++n) setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), "/nonexistent/bench", 1);
    setenv("QUORVIEW_UNATTENDED", "1", 1);
    setenv("QUORVIEW_COM1", emu.start().c_str(), 1);
    qv::lib::ResetThreadContext();
    ok = q.FND() == 1 && q.SetFreqPlan(3.0, 3.0, std::int16_t(kPoints), std::int16_t(0)) == "OK";
    emu.setPacing(qv::emu::Pacing{true, false});
    qv::State& s = q.context().state->shared;
    s.cal.CalPresent = s.cal.CalS11On = qv::kTrue;
    s.cal.Terms.ERFRe.Fill(1.0);
  }
  qv::emu::Emulator emu;
  Quorlink_02 q;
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
    if (b.q.Measure("S11") != "OK") return state.SkipWithError("the sweep failed");
  }
  state.counters["ms_per_sweep"] = Ms(start) / double(state.iterations());
}
BENCHMARK(BM_Sweep1024)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

void BM_ReadyProbe(benchmark::State& state) {
  Bench b;
  if (!b.ok) return state.SkipWithError("no instrument");
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (qv::lib::CheckReady(b.q.context()) == "E") return state.SkipWithError("no answer");
  }
  state.counters["ms_per_probe"] = Ms(start) / double(state.iterations());
}
BENCHMARK(BM_ReadyProbe)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
