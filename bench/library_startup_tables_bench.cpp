// The library's start-up tables (what FND reads once the search found the
// instrument: 149 + 149 level blocks of 32 bytes and 77 receiver blocks of
// 120, each after its own ready probe) against the emulator paced like the
// real line in both directions, side by side with a bare client making the
// same exchanges on the same emulator with no checks: what the library adds
// to what the line costs. (`bench_startup_tables` is the program's.)
//
// Counters: library_ms, bare_ms, line_ms (the bytes' own time on the line)
// and library_over_bare_pct.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>

#include "automation/context.h"
#include "automation/engine.h"
#include "automation/quorlink2.h"
#include "emulator/emulator.h"
#include "emulator/pty_client.h"
#include "link/serial_link.h"
#include "link/state.h"

namespace {

constexpr double kByteMs = 10.0 / 115200.0 * 1000.0;  // start, 8 data and stop bits

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The exchanges of the table reads as a bare client makes them: "Q" and its
// answer, then "P" with count and address and the block. Returns the blocks
// that came whole.
int BareTableReads(qv::emu::PtyClient& c, const qv::Instrument& ins) {
  int whole = 0;
  auto block = [&](int n, long address) {
    c.send("Q");
    if (c.read(1, 2000).size() != 1) return;
    c.send("P" + std::string(1, static_cast<char>(n)) + qv::AddressBytes(address));
    whole += c.read(static_cast<std::size_t>(n), 2000).size() == static_cast<std::size_t>(n);
  };
  for (long table : {static_cast<long>(ins.EepromLevel1Addr), static_cast<long>(ins.EepromLevel2Addr)})
    for (int i = 0; i < 149; ++i) block(32, table + 32L * i);
  for (int i = 0; i < 77; ++i) block(120, static_cast<long>(ins.EepromRxCalAddr) + 120L * i);
  return whole;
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

  // Bytes on the line both ways: 375 probes of one byte and their answers,
  // 375 four-byte requests and their blocks.
  const double lineMs = (375 * (1 + 1 + 4) + 298 * 32 + 77 * 120) * kByteMs;
  double librarySum = 0, bareSum = 0;
  for (auto _ : bs) {
    const auto l0 = Clock::now();
    qv::lib::ReadInstrumentTables(c);
    const double library = Ms(l0);
    if (qv::IsSet(c.state->lib.CommError)) return bs.SkipWithError("the library's reads failed");
    if (!emu.waitUntilIdle(5000)) return bs.SkipWithError("the emulator did not settle");

    int whole = 0;
    double bare = 0;
    {
      qv::emu::PtyClient client(path);
      const auto b0 = Clock::now();
      whole = BareTableReads(client, ins);
      bare = Ms(b0);
    }
    if (whole != 375) return bs.SkipWithError("the bare client's reads failed");
    if (!emu.waitUntilIdle(5000)) return bs.SkipWithError("the emulator did not settle");
    librarySum += library;
    bareSum += bare;
    bs.SetIterationTime(library / 1000);
  }
  const double n = static_cast<double>(bs.iterations());
  bs.counters["library_ms"] = librarySum / n;
  bs.counters["bare_ms"] = bareSum / n;
  bs.counters["line_ms"] = lineMs;
  bs.counters["library_over_bare_pct"] = (librarySum / bareSum - 1) * 100.0;
}
BENCHMARK(BM_LibraryStartUpTables)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
