#pragma once
// Tests of a time rule (a silence time-out, the probe's time-out, "the call
// after a fault is right") on a busy machine. The program's time-outs are
// the instrument's and stay as they are; what a busy machine breaks is the
// test's assumption that no thread is late by more than the rule's margin.
// The in-process emulator knows how late it kept its own pacing, and a
// watcher thread of the test knows how late a thread of this process woke
// (the one that reads the instrument among them). Lateness counts over the
// exchange the rule governs: the whole run of a case, or from where the
// case says the exchange starts (what comes before, waiting for a stray byte
// to arrive or loading a long plan, is setting up and no rule of it is
// checked). A case whose checks fail while either was late past the margin
// is run again, a bounded number of times, each said in the output; a case
// in which every thread kept time must hold; a case never judged (every run
// failed late) is skipped, with its lateness, never passed.
//
//   HoldsUnlessLate(emu, 10, [&] {
//     emu.addFault(...);
//     EXPECT_EQ(q->Measure("S11"), "OK");
//   });
//   HoldsUnlessLate(emu, 10, [&](RunLateness& lateness) {
//     emu.injectBytes(stray);  // and wait until it is on the line
//     lateness.exchangeStarts();
//     EXPECT_EQ(q->Measure("S11"), "OK");
//   });
//
// QV_TEST_LATE_EMULATOR="ms[,bytes]" stalls the emulator that long, after
// that many bytes of the exchange, in the first run of every such case: each
// must then be run again and hold.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "emulator/emulator.h"
#include "emulator/test_support.h"

namespace qv::emu::testing {

constexpr int kTimeRuleRuns = 4;

// The stall QV_TEST_LATE_EMULATOR asks for, if any.
struct LateEmulator {
  double ms = 0;
  std::uint64_t afterBytes = 0;
};
inline LateEmulator LateEmulatorAsked() {
  LateEmulator l;
  if (const char* v = std::getenv("QV_TEST_LATE_EMULATOR")) {
    unsigned long long bytes = 0;
    if (std::sscanf(v, "%lf,%llu", &l.ms, &bytes) >= 1) l.afterBytes = bytes;
  }
  return l;
}

// The lateness of one run of a case, over the exchange the time rule
// governs: from the run's start, or from the case's exchangeStarts(), to the
// run's end. The first run carries the stall QV_TEST_LATE_EMULATOR asks for
// into the exchange.
class RunLateness {
 public:
  RunLateness(Emulator& emu, LateEmulator stall) : emu_(emu), stall_(stall) { exchangeStarts(); }
  // What came before was setting up: its lateness is not counted.
  void exchangeStarts() {
    emu_.clearLateness();
    watch_.clear();
    if (stall_.ms > 0) emu_.stallOnce(stall_.ms, stall_.afterBytes);
  }
  double emulatorMs() const { return emu_.latenessMs(); }
  double threadMs() const { return watch_.lateMs(); }

 private:
  Emulator& emu_;
  LateEmulator stall_;
  WakeWatch watch_;
};

// Runs `attempt` (one case, with everything it sets up) until it holds, or
// until its failures come from a run in which every thread kept within
// `marginMs`; those are reported. A case whose kTimeRuleRuns runs all failed
// late was not judged: it is skipped, the lateness said. Before a run again
// or the next case, the emulator has finished what the last run sent and has
// no fault left of it.
inline void HoldsUnlessLate(Emulator& emu, double marginMs, const std::function<void(RunLateness&)>& attempt) {
  const LateEmulator stall = LateEmulatorAsked();
  for (int run = 1;; ++run) {
    ::testing::TestPartResultArray failures;
    double emulatorLate = 0, threadLate = 0;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      RunLateness lateness(emu, run == 1 ? stall : LateEmulator{});
      attempt(lateness);
      emulatorLate = lateness.emulatorMs();
      threadLate = lateness.threadMs();
    }
    int failed = 0;
    for (int i = 0; i < failures.size(); ++i) failed += failures.GetTestPartResult(i).failed();
    if (failed == 0) return;
    const bool late = std::max(emulatorLate, threadLate) > marginMs;
    const std::string lateness = "the emulator was " + std::to_string(emulatorLate) +
                                 " ms late, a thread of the test " + std::to_string(threadLate) +
                                 " ms (margin " + std::to_string(marginMs) + " ms)";
    if (late) {
      emu.waitUntilIdle(5000);
      emu.clearFaults();
    }
    if (late && run < kTimeRuleRuns) {
      std::cout << "[ LATE RUN ] run " << run << " of " << kTimeRuleRuns << " failed while " << lateness
                << "; run again" << std::endl;
      continue;
    }
    if (late) {
      // The first failure of the last run, for whoever looks into the skip
      // (the scoped traces come with the skip itself).
      std::string what;
      for (int i = 0; i < failures.size() && what.empty(); ++i) {
        const ::testing::TestPartResult& r = failures.GetTestPartResult(i);
        if (!r.failed()) continue;
        what = std::string(r.file_name() ? r.file_name() : "unknown file") + ":" + std::to_string(r.line_number()) +
               ": " + r.message();
        what = what.substr(0, what.find("\nGoogle Test trace:"));
      }
      GTEST_SKIP() << "not judged: all " << kTimeRuleRuns << " runs failed late; the last while " << lateness
                   << ", with " << what;
    }
    if (run > 1)
      std::cout << "[ ON TIME  ] run " << run << " kept time and failed: " << lateness << std::endl;
    for (int i = 0; i < failures.size(); ++i) {
      const ::testing::TestPartResult& r = failures.GetTestPartResult(i);
      if (!r.failed()) continue;
      // The scoped traces of the failure are still in force and are added again.
      std::string message = r.message();
      message = message.substr(0, message.find("\nGoogle Test trace:"));
      ::testing::internal::AssertHelper(r.type(), r.file_name() ? r.file_name() : "unknown file",
                                        r.line_number(), message.c_str()) = ::testing::Message();
    }
    return;
  }
}

// A case whose exchange is the whole run.
inline void HoldsUnlessLate(Emulator& emu, double marginMs, const std::function<void()>& attempt) {
  HoldsUnlessLate(emu, marginMs, [&](RunLateness&) { attempt(); });
}

}  // namespace qv::emu::testing
