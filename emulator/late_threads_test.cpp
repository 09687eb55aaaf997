// How a time rule's test tells a late thread from a fault: the emulator
// knows how late it sent against its own pacing, a case that failed while it
// was late is run again, a case that failed while it kept time fails, and a
// case that failed late in every run is skipped, never passed. Lateness
// counts over the exchange the rule governs, not the setting up before it.

#include "emulator/late_threads.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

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

TEST(Lateness, ACaseThatFailedLateInEveryRunIsSkippedNotPassed) {
  Emulator emu;
  PtyClient port(emu.start());
  int runs = 0;
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    testing::HoldsUnlessLate(emu, 10, [&] {
      ++runs;
      emu.stallOnce(60);
      EXPECT_TRUE(QuickAnswer(port)) << "unanswered";
      port.drain(80);  // the late answer
    });
  }
  EXPECT_EQ(runs, testing::kTimeRuleRuns);
  ASSERT_EQ(results.size(), 1);
  const ::testing::TestPartResult& r = results.GetTestPartResult(0);
  EXPECT_TRUE(r.skipped());
  const std::string message = r.message();
  // The lateness and the failure it may have caused, for whoever looks into it.
  EXPECT_NE(message.find("not judged"), std::string::npos) << message;
  EXPECT_NE(message.find("the emulator was"), std::string::npos) << message;
  EXPECT_NE(message.find("unanswered"), std::string::npos) << message;
}

// A late emulator while the case sets up (here a stall of its first answer)
// breaks no rule: a failure of the exchange after it is the program's.
TEST(Lateness, LatenessBeforeTheExchangeStartsIsNotCounted) {
  Emulator emu;
  PtyClient port(emu.start());
  EXPECT_NONFATAL_FAILURE(testing::HoldsUnlessLate(emu, 100,
                                                   [&](testing::RunLateness& lateness) {
                                                     emu.stallOnce(300);
                                                     ASSERT_TRUE(port.probe());
                                                     lateness.exchangeStarts();
                                                     emu.addFault(Fault::noReply("Q", 1));
                                                     EXPECT_TRUE(QuickAnswer(port)) << "unanswered";
                                                   }),
                          "unanswered");
}

}  // namespace
}  // namespace qv::emu
