// The library's start-up tables (what FND reads once the search found the
// instrument: 149 + 149 level blocks of 32 bytes and 77 receiver blocks of
// 120, each after its own ready probe) against the emulator paced like the
// real line in both directions, side by side with a bare client making the
// same exchanges on the same emulator with no checks: what the library adds
// to what the line costs. (`bench_startup_tables` is the program's.)
//
// Counters: library_ms, bare_ms, line_ms (the bytes' own time on the line),
// library_over_bare_pct, and disturbed_runs (runs a late thread disturbed,
// left out of the times).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "automation/context.h"
#include "automation/engine.h"
#include "automation/quorlink2.h"
#include "bench/table_reads.h"
#include "emulator/emulator.h"
#include "emulator/pty_client.h"
#include "link/serial_link.h"
#include "link/state.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void BM_LibraryStartUpTables(benchmark::State& bs) {
  for (int n = 1; n <= 16; ++n) setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), "/nonexistent/bench", 1);
  setenv("QUORVIEW_UNATTENDED", "1", 1);
  qv::emu::Emulator emu;
  const std::string path = emu.start();
  setenv("QUORVIEW_COM1", path.c_str(), 1);
  qv::lib::ResetThreadContext();
  Quorlink_02 q;
  if (q.FND() != 1) return bs.SkipWithError("no instrument");
  emu.setPacing(qv::emu::Pacing{true, false});
  qv::lib::Context& c = q.context();
  const qv::Instrument& ins = c.state->shared.instrument;

  std::vector<qv::bench::TableBlock> blocks;
  for (long table : {static_cast<long>(ins.EepromLevel1Addr), static_cast<long>(ins.EepromLevel2Addr)})
    for (int i = 0; i < 149; ++i) blocks.push_back({32, table + 32L * i});
  for (int i = 0; i < 77; ++i) blocks.push_back({120, static_cast<long>(ins.EepromRxCalAddr) + 120L * i});

  // Bytes on the line both ways: 375 probes of one byte and their answers,
  // 375 four-byte requests and their blocks.
  const double lineMs = (375 * (1 + 1 + 4) + 298 * 32 + 77 * 120) * qv::bench::kLineByteMs;
  qv::bench::RunTimes times;
  int run = 0;
  for (auto _ : bs) {
    const qv::bench::RunWatch watch(emu);
    double library = 0, bare = 0;
    bool libraryFailed = false;
    int whole = 0;
    const auto runLibrary = [&] {
      const auto l0 = Clock::now();
      qv::lib::ReadInstrumentTables(c);
      library = Ms(l0);
      libraryFailed = qv::IsSet(c.state->lib.CommError);
    };
    const auto runBare = [&] {
      qv::emu::PtyClient client(path);
      const auto b0 = Clock::now();
      whole = qv::bench::BareTableReads(client, blocks);
      bare = Ms(b0);
    };
    // Each goes first every other run: neither always meets the emulator
    // fresh from the other's exchanges.
    for (int k = 0; k < 2; ++k) {
      if (k == run % 2)
        runLibrary();
      else
        runBare();
      if (!emu.waitUntilIdle(5000)) return bs.SkipWithError("the emulator did not settle");
    }
    ++run;
    bs.SetIterationTime(library / 1000);
    const bool disturbed = watch.disturbed();
    if (!disturbed && libraryFailed)
      return bs.SkipWithError("the library's reads failed while every thread kept time");
    if (!disturbed && whole != 375)
      return bs.SkipWithError("the bare client's reads failed while every thread kept time");
    times.add(disturbed, library, bare);
  }
  // Runs a late thread disturbed are left out of the times.
  const qv::bench::RunTimes::Means means = times.report(bs, "library");
  bs.counters["line_ms"] = lineMs;
  bs.counters["library_over_bare_pct"] = (means.code / means.bare - 1) * 100.0;
}
BENCHMARK(BM_LibraryStartUpTables)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
