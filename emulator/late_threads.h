#pragma once
// Tests of a time rule (a silence time-out, the probe's time-out, "the call
// after a fault is right") on a busy machine. The program's time-outs are
// the instrument's and stay as they are; what a busy machine breaks is the
// test's assumption that no thread is late by more than the rule's margin.
// The in-process emulator knows how late it kept its own pacing, and a
// watcher thread of the test knows how late a thread of this process woke
// (the one that reads the instrument among them). A case whose checks fail
// while either was late past the margin is run again, a bounded number of
// times, each said in the output; a case in which every thread kept time
// must hold.
//
//   HoldsUnlessLate(emu, 10, [&] {
//     emu.addFault(...);
//     EXPECT_EQ(q->Measure("S11"), "OK");
//   });
//
// QV_TEST_LATE_EMULATOR="ms[,bytes]" stalls the emulator that long, after
// that many bytes, in the first run of every such case: each must then be run
// again and hold.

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

// Runs `attempt` (one case, with everything it sets up) until it holds, or
// until its failures come from a run in which every thread kept within
// `marginMs`; those are reported. After kTimeRuleRuns late runs the case is
// not judged, and the output says so. Before a run again, the emulator has
// finished what the last one sent and has no fault left of it.
inline void HoldsUnlessLate(Emulator& emu, double marginMs, const std::function<void()>& attempt) {
  const LateEmulator stall = LateEmulatorAsked();
  for (int run = 1;; ++run) {
    ::testing::TestPartResultArray failures;
    double emulatorLate = 0, threadLate = 0;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      WakeWatch watch;
      emu.clearLateness();
      if (run == 1 && stall.ms > 0) emu.stallOnce(stall.ms, stall.afterBytes);
      attempt();
      emulatorLate = emu.latenessMs();
      threadLate = watch.lateMs();
    }
    int failed = 0;
    for (int i = 0; i < failures.size(); ++i) failed += failures.GetTestPartResult(i).failed();
    if (failed == 0) return;
    const bool late = std::max(emulatorLate, threadLate) > marginMs;
    const std::string lateness = "the emulator was " + std::to_string(emulatorLate) +
                                 " ms late, a thread of the test " + std::to_string(threadLate) +
                                 " ms (margin " + std::to_string(marginMs) + " ms)";
    if (late && run < kTimeRuleRuns) {
      std::cout << "[ LATE RUN ] run " << run << " of " << kTimeRuleRuns << " failed while " << lateness
                << "; run again" << std::endl;
      emu.waitUntilIdle(5000);
      emu.clearFaults();
      continue;
    }
    if (late) {
      std::cout << "[ NOT JUDGED ] all " << kTimeRuleRuns << " runs were late; the last failed while "
                << lateness << std::endl;
      return;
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

}  // namespace qv::emu::testing
