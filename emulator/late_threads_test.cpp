// How a time rule's test tells a late thread from a fault: the emulator
// knows how late it sent against its own pacing, a case that failed while it
// was late is run again, and a case that failed while it kept time fails.

#include "emulator/late_threads.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "emulator/emulator.h"
#include "emulator/pty_client.h"

namespace qv::emu {
namespace {

constexpr int kWaitMs = 20000;

TEST(Lateness, AStalledEmulatorKnowsHowLateItSent) {
  Emulator emu;
  PtyClient port(emu.start());
  ASSERT_TRUE(port.probe());
  ASSERT_TRUE(emu.waitUntilIdle(kWaitMs));
  emu.clearLateness();
  // Idle, it has nothing to be late with.
  EXPECT_EQ(emu.latenessMs(), 0.0);
  emu.stallOnce(40);
  ASSERT_TRUE(port.probe());
  EXPECT_GE(emu.latenessMs(), 40.0);
  emu.clearLateness();
  EXPECT_EQ(emu.latenessMs(), 0.0);
}

// The probe's answer within 30 ms: a rule the stalled emulator breaks.
bool QuickAnswer(PtyClient& port) { return port.ask("Q", 1, 30).size() == 1; }

TEST(Lateness, ACaseThatFailedWhileTheEmulatorWasLateIsRunAgain) {
  Emulator emu;
  PtyClient port(emu.start());
  int runs = 0;
  testing::HoldsUnlessLate(emu, 10, [&] {
    if (++runs == 1) emu.stallOnce(60);
    EXPECT_TRUE(QuickAnswer(port));
    port.drain(80);  // the late answer, if any
  });
  EXPECT_GE(runs, 2);
}

TEST(Lateness, ACaseThatFailedWhileEveryThreadKeptTimeFails) {
  Emulator emu;
  PtyClient port(emu.start());
  int runs = 0;
  EXPECT_NONFATAL_FAILURE(testing::HoldsUnlessLate(emu, 1000,
                                                   [&] {
                                                     ++runs;
                                                     emu.addFault(Fault::noReply("Q", 1));
                                                     EXPECT_TRUE(QuickAnswer(port)) << "unanswered";
                                                   }),
                          "unanswered");
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qv::emu
