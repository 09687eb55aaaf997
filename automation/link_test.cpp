// Finding the instrument, the error flag and the ready probe.

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "automation/link_port.h"
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qv::lib::testing {
namespace {

using LinkTest = LibraryTest;

// True when another user could open port n now.
bool PortFree(int n) {
  auto p = MakeLinkPort();
  p->SetPortNumber(n);
  return p->Open();
}

TEST_F(LinkTest, FindsTheEmulatorBehindASilentPortAndLetsTheSilentPortGo) {
  SilentDevice silent;
  AssignPort(1, silent.path());
  StartEmulator(3);
  EXPECT_EQ(FindEmulator(3), 3);
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  EXPECT_TRUE(Messages().empty());
  EXPECT_TRUE(PortFree(1));
  EXPECT_FALSE(PortFree(3));  // the instrument's port stays held
  EXPECT_EQ(Transcript()[0], "Q");
  EXPECT_EQ(Transcript()[1], "*IDN?");
}

// A device that sends without end (a dozen bytes every millisecond, the
// line's rate, whatever it is sent) and records the probes it was sent.
class EndlessSender {
 public:
  EndlessSender() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
    thread_ = std::thread([this] {
      while (!stop_) {
        // A full terminal (nobody reading) refuses the byte; that is fine.
        [[maybe_unused]] const ssize_t w = write(master_, "xxxxxxxxxxxx", 12);
        char in[64];
        for (ssize_t n; (n = read(master_, in, sizeof in)) > 0;) {
          std::lock_guard lock(m_);
          // The terminal echoes what this side sent until the port is opened raw.
          for (ssize_t i = 0; i < n; ++i)
            if (in[i] != 'x') received_ += in[i];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~EndlessSender() {
    stop_ = true;
    thread_.join();
    close(master_);
  }
  const std::string& path() const { return path_; }
  std::string received() {
    std::lock_guard lock(m_);
    return received_;
  }

 private:
  int master_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::string received_;
  std::thread thread_;
};

TEST_F(LinkTest, APortThatSendsWithoutEndIsPassedOverAfterOneProbeAndABoundedDrain) {
  EndlessSender endless;
  AssignPort(1, endless.path());
  StartEmulator(3);
  const double t0 = NowMs();
  EXPECT_EQ(q->FND(), 3);
  const double took = NowMs() - t0;
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  EXPECT_TRUE(Messages().empty());
  // One probe and a drain bounded at half a second, then the instrument's
  // port and its tables (a few hundred milliseconds): generous for a busy
  // machine, far below three probes each followed by a five-second drain.
  EXPECT_LT(took, 5000);
  EXPECT_EQ(endless.received(), "Q") << "the port was asked again";
  EXPECT_TRUE(PortFree(1));
}

TEST_F(LinkTest, ASilentLastPortIsNotLeftHeldAfterAScanWithoutAnswer) {
  SilentDevice silent;
  AssignPort(16, silent.path());
  EXPECT_EQ(q->FND(), 0);
  EXPECT_TRUE(PortFree(16));
}

TEST_F(LinkTest, NoInstrumentGivesZeroTheErrorFlagAndStillTheDefaults) {
  EXPECT_EQ(q->FND(), 0);
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,0");
  EXPECT_EQ(q->SetFreqPlan(3.0, 1.0, std::int16_t{101}, std::int16_t{0}), "Error");
  EXPECT_EQ(q->SetEnhance("AVER", std::int16_t{4}), "Error");
  EXPECT_EQ(q->ResetErr(), "OK");
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LinkTest, AWrongModelIsReportedAndNotUsed) {
  emu.setIdentity({"ZT40-22-99", "0417", "1.2"});
  StartEmulator(2);
  // Searched again until the emulator was asked for its identity in time.
  const auto answered = [&](int) { return !dialogs->log.empty(); };
  EXPECT_EQ(SearchAgainWhileMissed([&] { return q->FND(); }, answered, emu), 0);
  EXPECT_EQ(Messages(), std::vector<std::string>{"critical|Instrument ID|Wrong model instrument"});
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", "*IDN?"}));
  EXPECT_TRUE(PortFree(2));
}

// The search gives each answer 100 ms: a later one is missed, and the next
// search finds the instrument, the late answer on the line taken for nothing.
TEST_F(LinkTest, AnAnswerLaterThanTheSearchAllowsIsMissedAndTheNextSearchFindsTheInstrument) {
  emu.addFault(emu::Fault::delayedReply("Q", 150, 1));
  StartEmulator(3);
  EXPECT_EQ(q->FND(), 0);
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  ASSERT_TRUE(emu.waitUntilIdle(5000));  // the late "R" is on the line
  EXPECT_EQ(FindEmulator(3), 3);
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  EXPECT_EQ(q->GetInfo("MODEL"), "ZT40-22-07");
  EXPECT_TRUE(Messages().empty());
}

// A busy machine can keep the emulator from answering within the search's
// time: the fixture then searches again, and the test starts from one search
// that found the instrument.
TEST_F(LinkTest, TheFixtureFindsAnEmulatorThatMissedTheSearchTime) {
  emu.addFault(emu::Fault::delayedReply("Q", 150, 1));      // nothing found
  emu.addFault(emu::Fault::delayedReply("*IDN?", 150, 1));  // taken for another model
  Connect();
  EXPECT_GE(missedSearches, 2);
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
  EXPECT_EQ(q->GetInfo("SN"), "417");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(LinkTest, OnlyRorSAnswersTheScanButAnyCharacterAnswersLaterProbes) {
  emu::Emulator odd;
  odd.setReadyAnswer('X');
  AssignPort(2, odd.start());
  StartEmulator(3);
  EXPECT_EQ(FindEmulator(3), 3);
  emu.setReadyAnswer('X');
  EXPECT_EQ(q->GetInfo("STAT"), "X");
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
}

TEST_F(LinkTest, ASilentInstrumentAnswersStatEAfterTheShortProbe) {
  Connect();
  emu.addFault(emu::Fault::noReply("Q"));
  const double t0 = NowMs();
  EXPECT_EQ(q->GetInfo("STAT"), "E");
  const double elapsed = NowMs() - t0;
  EXPECT_GE(elapsed, 200);
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
  // The flag describes the most recent exchange.
  emu.clearFaults();
  EXPECT_EQ(q->GetInfo("STAT"), "R");
  EXPECT_EQ(q->GetInfo("ERRFLAG"), "OK");
}

TEST_F(LinkTest, FndTwiceFindsTheSamePortAndResetsTheSettings) {
  Connect();
  ASSERT_EQ(q->SetEnhance("aver", std::int16_t{8}), "OK");
  ASSERT_EQ(q->GetInfo("AVERSET"), "8");
  EXPECT_EQ(FindEmulator(3), 3);
  EXPECT_EQ(q->GetInfo("AVERSET"), "1");
  EXPECT_EQ(Transcript()[Transcript().size() > 3 ? 2 : 0], "Q");
}

TEST_F(LinkTest, ModelAndSerialNumberComeFromTheInstrument) {
  emu.setIdentity({"ZT40-22-07", "1234", "1.2"});
  Connect();
  EXPECT_EQ(q->GetInfo("MODEL"), "ZT40-22-07");
  EXPECT_EQ(q->GetInfo("SN"), "1234");
  emu.addFault(emu::Fault::noReply("Q"));
  EXPECT_EQ(q->GetInfo("MODEL"), "");
  EXPECT_EQ(q->GetInfo("SN"), "0");
}

TEST_F(LinkTest, ReplyLongerThanAskedArrivesWhole) {
  Connect();
  emu.addFault(emu::Fault::garbageAfterReply("*IDN?", {'x', 'y'}));
  Context& c = q->context();
  SendString(c, "*IDN?");
  const std::string r = ReadReply(c, 12, 200);
  // The twelve bytes and whatever came with them in the same chunk or later
  // before the count was reached.
  EXPECT_GE(r.size(), 12u);
  EXPECT_EQ(r.substr(0, 10), "ZT40-22-07");
}

}  // namespace
}  // namespace qv::lib::testing

namespace qv::lib::testing {
namespace {

TEST_F(LinkTest, TheReceiveBufferCanBeCountedAndTakenWhole) {
  Connect();
  Context& c = q->context();
  EXPECT_EQ(GetInBufferCount(c), 0);
  SendString(c, "*IDN?");
  while (GetInBufferCount(c) < 12) ASSERT_TRUE(c.Port().WaitForBytes(2000));
  EXPECT_EQ(GetInputString(c).substr(0, 10), "ZT40-22-07");
  EXPECT_EQ(GetInBufferCount(c), 0);
}

}  // namespace
}  // namespace qv::lib::testing
