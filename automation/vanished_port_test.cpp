// The instrument's line going dead in the middle of a reply (adaptor pulled,
// emulator gone): the wait ends at once through its own "No Response" path
// instead of polling a hung-up terminal until the time-out, and later calls
// find the port closed, as with no instrument, until FND finds it again.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "platform/clock.h"
#include "tests/stepped_clock.h"

namespace qv::lib::testing {
namespace {

// Stops the emulator from a thread of its own once it has answered `trigger`
// (cut short by a fault, so the caller is left waiting for the rest), and
// from then on steps the caller's clock.
class StopAfterReply {
 public:
  StopAfterReply(emu::Emulator& emu, std::string trigger, qv::testing::SteppedClock& clock)
      : emu_(emu), trigger_(std::move(trigger)), clock_(clock) {
    emu_.setCommandObserver([this](const emu::ReceivedCommand& c) {
      if (c.name != trigger_) return;
      std::lock_guard<std::mutex> lock(m_);
      seen_ = true;
      cv_.notify_all();
    });
    thread_ = std::thread([this] {
      std::unique_lock<std::mutex> lock(m_);
      if (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return seen_; })) return;
      lock.unlock();
      emu_.waitUntilIdle(5000);  // the short reply has gone out
      emu_.setCommandObserver(nullptr);
      emu_.stop();
      clock_.Begin();
      stopped = true;
    });
  }
  ~StopAfterReply() { Join(); }
  void Join() {
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<bool> stopped{false};

 private:
  emu::Emulator& emu_;
  std::string trigger_;
  qv::testing::SteppedClock& clock_;
  std::mutex m_;
  std::condition_variable cv_;
  bool seen_ = false;
  std::thread thread_;
};

using VanishedPortTest = LibraryTest;

TEST_F(VanishedPortTest, AWaitEndsAtOnceAndIdleWhenTheLineDiesMidReply) {
  struct Case {
    const char* name;
    std::function<void(LibraryState&)> setUp;
    const char* trigger;  // the command whose reply is cut short
    std::size_t keep;
    std::function<std::string(Quorlink_02&)> call;
    const char* reply;
  };
  // Each wait's silence time-out is seconds long: a wait that polled the
  // dead line would burn a core for all of it.
  const Case cases[] = {
      {"Measure",
       [](LibraryState& s) {
         s.shared.cal.Cal12TermOn = s.shared.cal.CalPresent = kTrue;
         s.shared.settings.NumAverages = 200;  // 4 s of silence allowed
       },
       "A", 50 * 36, [](Quorlink_02& q) { return q.Measure("ALL"); }, "No Response (measure all)"},
      {"MeasCal", [](LibraryState& s) { s.shared.settings.NumAverages = 16; },  // 4 s for the open
       "M", 50 * 12, [](Quorlink_02& q) { return q.MeasCal("S11", "OPEN"); }, "Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Connect();
    ASSERT_EQ(q->SetFreqPlan(10.0, 10.0, std::int16_t(101), std::int16_t(0)), "OK");
    c.setUp(st());
    emu.addFault(emu::Fault::shortReply(c.trigger, c.keep, 1));

    {
      // Waiting on the dead line, or polling it, until the silence time-out
      // would take the wait 400 steps of its clock.
      qv::testing::SteppedClock clock;
      StopAfterReply stopper(emu, c.trigger, clock);
      EXPECT_EQ(c.call(*q), c.reply);
      const double after = clock.SinceBegin();
      stopper.Join();
      ASSERT_TRUE(stopper.stopped) << "the emulator was never stopped";
      EXPECT_LT(after, 1500) << "the wait outlived the line or polled it";
    }
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    // Later calls find no instrument there until FND finds it again.
    EXPECT_EQ(q->GetInfo("STAT"), "E");
  }
  Connect();
  EXPECT_EQ(q->GetInfo("STAT"), "R");
}

}  // namespace
}  // namespace qv::lib::testing
