// How fast the emulator's replies come: a 101-point "M" sweep (1212 bytes)
// unpaced, at the line rate, and with the long dwell and 16 averages. The
// tests check only that pacing never hands bytes over early; these figures
// show how close to its plan a reply arrives.
//
// Counters: ms (mean reply time) and, for the paced replies, of_plan (the
// reply time over the time its pacing plans: the line time, or the dwell
// and averaging time of the points).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "emulator/emulator.h"
#include "emulator/pty_client.h"
#include "emulator/test_support.h"

namespace {

using qv::emu::Pacing;
using qv::emu::PtyClient;

constexpr int kPoints = 101;
constexpr std::size_t kReply = kPoints * 12;

void Reply(benchmark::State& state, Pacing pacing, PtyClient::Bytes setup, double plannedMs) {
  qv::emu::Emulator emu;
  PtyClient port(emu.start());
  if (!qv::emu::testing::loadPlan(port, emu.eeprom(), 100e6, 10e6, kPoints)) {
    state.SkipWithError("the plan was not taken");
    return;
  }
  port.send(setup);
  emu.setPacing(pacing);
  if (!port.probe()) {
    state.SkipWithError("no answer to the probe");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t got = port.ask("M", kReply, 20000).size();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (got != kReply) {
      state.SkipWithError("a short reply");
      return;
    }
    state.SetIterationTime(ms / 1000.0);
    totalMs += ms;
  }
  const double meanMs = totalMs / double(state.iterations());
  state.counters["ms"] = meanMs;
  if (plannedMs > 0) state.counters["of_plan"] = meanMs / plannedMs;
}

BENCHMARK_CAPTURE(Reply, unpaced, Pacing{}, PtyClient::Bytes{}, 0.0)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reply, line_rate, Pacing{true, false}, PtyClient::Bytes{}, kReply * 10 / 115.2)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reply, long_dwell_16_averages, Pacing{false, true}, (PtyClient::Bytes{'D', 1, 'Y', '8', 16}),
                  kPoints * (2.5 + 16 * 0.020))
    ->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
