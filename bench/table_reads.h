#pragma once
// What the start-up table benchmarks share: a bare client making the same
// exchanges as the program or the library, waiting for each answer the way
// their ports do (asleep for the bytes' time on the line, then one read),
// and the judgement of a run that a late thread disturbed. A run in which
// the emulator or a thread of the benchmark was late past the margin says
// nothing about the code: it is counted as disturbed, not as a failure and
// not in the times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/pty_client.h"
#include "emulator/test_support.h"
#include "link/serial_link.h"

namespace qv::bench {

constexpr double kLineByteMs = 10.0 / 115.2;  // start, 8 data and stop bits at 115200 baud
// Later than this, a thread has cost the run more than its exchanges' spread.
constexpr double kDisturbedMs = 10.0;

struct TableBlock {
  int count;
  long address;
};

// "Q" and its answer, then "P" with count and address and the block, for
// each block. Returns the blocks that came whole.
inline int BareTableReads(emu::PtyClient& c, const std::vector<TableBlock>& blocks) {
  auto lineTime = [](int bytes) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(bytes * kLineByteMs));
  };
  int whole = 0;
  for (const TableBlock& b : blocks) {
    c.send("Q");
    lineTime(2);
    if (c.read(1, 2000).size() != 1) continue;
    c.send("P" + std::string(1, static_cast<char>(b.count)) + AddressBytes(b.address));
    lineTime(4 + b.count);
    whole += c.read(static_cast<std::size_t>(b.count), 2000).size() == static_cast<std::size_t>(b.count);
  }
  return whole;
}

// Watches one run: how late the emulator kept its pacing, and how late a
// thread of this process woke.
class RunWatch {
 public:
  explicit RunWatch(emu::Emulator& emu) : emu_(emu) { emu_.clearLateness(); }
  double lateMs() const { return std::max(emu_.latenessMs(), threads_.lateMs()); }
  bool disturbed() const { return lateMs() > kDisturbedMs; }

 private:
  emu::Emulator& emu_;
  emu::testing::WakeWatch threads_;
};

// The mean times of the runs that kept time, with the disturbed runs counted
// apart; only when every run was disturbed do theirs stand in, labelled so.
class RunTimes {
 public:
  struct Means {
    double code = 0, bare = 0;
  };
  void add(bool disturbed, double codeMs, double bareMs) {
    Sums& s = disturbed ? disturbed_ : kept_;
    s.code += codeMs, s.bare += bareMs, ++s.runs;
  }
  // Sets `<code>_ms`, `bare_ms`, `disturbed_runs` and the label.
  Means report(benchmark::State& bs, const std::string& code) const {
    const Sums& s = kept_.runs > 0 ? kept_ : disturbed_;
    if (kept_.runs == 0)
      bs.SetLabel("every run was disturbed by a late thread");
    else if (disturbed_.runs > 0)
      bs.SetLabel(std::to_string(disturbed_.runs) + " disturbed runs left out");
    const Means m{s.code / std::max(s.runs, 1), s.bare / std::max(s.runs, 1)};
    bs.counters[code + "_ms"] = m.code;
    bs.counters["bare_ms"] = m.bare;
    bs.counters["disturbed_runs"] = disturbed_.runs;
    return m;
  }

 private:
  struct Sums {
    double code = 0, bare = 0;
    int runs = 0;
  };
  Sums kept_, disturbed_;
};

}  // namespace qv::bench
