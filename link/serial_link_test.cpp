#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "platform/messages.h"
#include "tests/fake_serial_port.h"

namespace qv {
namespace {

double SimulatedClock();  // below

struct LinkFixture : ::testing::Test {
  testing::FakeSerialPort port;
  LinkState state;
  SerialLink link{port, state};
  void SetUp() override {
    port.open = true;
    // The instrument answers every probe; its answer follows whatever is
    // still on its way, as on the line.
    port.onWrite = [this](const std::string& w) {
      if (w == "Q") port.Reply("R");
    };
  }
};

TEST_F(LinkFixture, PartialReplyEndsAfterTheSilenceTimeOut) {
  SetThreadClock(&SimulatedClock);
  port.Reply("abcd", 5);
  const double t0 = NowMs();
  const std::string r = link.ReadReply(6, 200);
  const double took = NowMs() - t0;
  SetThreadClock(nullptr);
  EXPECT_EQ(r, "abcd");
  EXPECT_TRUE(link.NoResponse());
  EXPECT_GE(took, 200);  // silence measured from the last arrival
  // Simulated time: not a second silence, only the drain after the time-out.
  EXPECT_LT(took, 400 + kDrainQuietMs);
}

// A reply is believed only when exactly its count came and the instrument's
// answer to the closing probe came alone: bytes of the reply that the adaptor
// hands over late, however late, still come in front of that answer.
TEST_F(LinkFixture, AReplyWithBytesBeyondItsCountFails) {
  struct Case {
    std::string now, later;  // `later` comes `lateMs` after `now`
    double lateMs;
    bool ok;
    // The probes sent: none when the count already showed the surplus (the
    // next exchange's probe clears the line), one closing probe, and one
    // more on a drained line when the reply was not whole.
    const char* probes;
  };
  const Case cases[] = {{std::string(12, 'x'), "", 0, true, "Q"},      {std::string(20, 'x'), "", 0, false, ""},
                        {std::string(13, 'x'), "", 0, false, ""},      {std::string(12, 'x'), "y", 0.5, false, "QQ"},
                        {std::string(11, 'x'), "yz", 0.5, false, ""},  {std::string(12, 'x'), "y", 2, false, "QQ"},
                        {std::string(12, 'x'), "y", 5, false, "QQ"},   {std::string(12, 'x'), "yz", 16, false, "QQ"},
                        {std::string(12, 'x'), "RR", 40, false, "QQ"}, {std::string(12, 'x'), "SR", 16, false, "QQ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.now.size()) + " + " + c.later + " after " + std::to_string(c.lateMs) + " ms");
    port.written.clear();
    port.Preload(c.now);
    if (!c.later.empty()) port.Reply(c.later, c.lateMs);
    const std::string r = link.ReadReply(12, 100);
    EXPECT_EQ(r.substr(0, c.now.size()), c.now);
    EXPECT_EQ(!link.NoResponse(), c.ok);
    // A reply that was not whole leaves the line drained and the instrument
    // asked again, ready for the next exchange.
    EXPECT_EQ(port.written, c.probes);
    EXPECT_EQ(port.ReadAll(), "");
  }
}

TEST(WordsWithinAverages, WordsAboveWhatTheAveragesCanSumAreRefused) {
  struct Case {
    std::string bytes;
    int averages;
    bool ok;
  };
  const Case cases[] = {
      {std::string("\x00\xff\xff", 3), 1, true},   {std::string("\x01\x00\x00", 3), 1, false},
      {std::string("\x07\xff\xf8", 3), 8, true},   {std::string("\x07\xff\xf9", 3), 8, false},
      {std::string("\x00\x00\x00\x01\x00", 5), 1, true},  // a trailing part word is not judged
      {std::string("\x00\x10\x00\x00\x20\x00\x05\x00\x00", 9), 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(WordsWithinAverages(c.bytes, c.averages), c.ok) << c.averages;
}

TEST_F(LinkFixture, TricklingReplyNeverTimesOut) {
  for (int i = 0; i < 6; ++i) port.Reply("z", 30.0 * (i + 1));  // 180 ms in all, gaps of 30 ms
  const std::string r = link.ReadReply(6, 50);
  EXPECT_EQ(r, "zzzzzz");
  EXPECT_FALSE(link.NoResponse());
}

TEST_F(LinkFixture, ReadyProbeAcceptsExactlyROrS) {
  struct Case {
    std::string stale, answer;
    bool ok;
  };
  // A byte left on the line before the probe is dropped; one that comes
  // with every answer makes it longer than one character and fails it, after
  // the probe was sent again; one that comes with the first answer only is
  // outlived by the probe sent again.
  const Case cases[] = {{"", "R", true},  {"", "S", true},   {"", "X", false},       {"", "", false},
                        {"q", "R", true}, {"", "qR", false}, {"", "Rq|R", true}};
  for (const Case& c : cases) {
    port.written.clear();
    port.Preload(c.stale);
    // Answers for successive probes are separated by "|"; the last repeats.
    std::vector<std::string> answers;
    for (std::size_t from = 0;;) {
      const std::size_t bar = c.answer.find('|', from);
      answers.push_back(c.answer.substr(from, bar - from));
      if (bar == std::string::npos) break;
      from = bar + 1;
    }
    std::size_t probes = 0;
    port.onWrite = [&](const std::string& w) {
      if (w != "Q") return;
      const std::string& a = answers[std::min(probes++, answers.size() - 1)];
      if (!a.empty()) port.Reply(a);
    };
    state.NoResponse = kTrue;
    link.CheckReady();
    EXPECT_EQ(!link.NoResponse(), c.ok) << "stale '" << c.stale << "' answer '" << c.answer << "'";
    // A silent or wrong single answer is not asked again; a crowded one is,
    // a bounded number of times.
    const bool crowded = c.answer.size() > 1;
    const std::size_t expected = !crowded ? 1 : c.ok ? answers.size() : kProbeAttempts;
    EXPECT_EQ(port.written, std::string(expected, 'Q')) << c.answer;
    port.ReadAll();
  }
}

TEST_F(LinkFixture, AVanishedPortFailsAtOnceInsteadOfWaiting) {
  port.open = false;
  SetThreadClock(&SimulatedClock);
  const double t0 = NowMs();
  link.CheckReady();
  const double took = NowMs() - t0;
  SetThreadClock(nullptr);
  EXPECT_TRUE(link.NoResponse());
  // Simulated time, 10 ms a reading: a handful of readings, not the probe's
  // time-out waited out.
  EXPECT_LT(took, kProbeTimeoutMs / 10);
}

// Simulated time for the wait below: every reading of the clock moves it on
// 10 ms, so a wait that is kept to its time-out is told apart from one that
// ends at once without depending on how fast the machine is.
double gSimulatedMs = 0;
double SimulatedClock() { return gSimulatedMs += 10; }

// A port closed before the wait is waited out only when the caller asks; one
// that closes under the wait ends it at once either way.
TEST(CollectReply, ClosedPortIsWaitedOutOnlyWhenClosedFromTheStartAndAsked) {
  struct Case {
    bool openAtStart, waitOut, keptToTimeOut;
  };
  const Case cases[] = {
      {false, false, false},
      {false, true, true},
      {true, false, false},
      {true, true, false},
  };
  constexpr double kTimeOutMs = 200;
  SetThreadClock(&SimulatedClock);
  for (const Case& c : cases) {
    testing::FakeSerialPort port;
    port.open = c.openAtStart;
    ReplyWait wait;
    wait.waitOutClosedPort = c.waitOut;
    wait.progress = [&](std::size_t) { port.open = false; };  // the line dies under the wait
    const double t0 = NowMs();
    const CollectedReply r = CollectReply(port, 1, kTimeOutMs, wait);
    const double took = NowMs() - t0;
    EXPECT_TRUE(r.noResponse) << "open " << c.openAtStart << " wait out " << c.waitOut;
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(took > kTimeOutMs, c.keptToTimeOut) << "open " << c.openAtStart << " wait out " << c.waitOut;
  }
  SetThreadClock(nullptr);
}

// The search closes a port that stayed silent or is another model only when
// asked; our model's port is kept open either way.
TEST(FindAnalyserPort, OtherPortsAreReleasedOnlyWhenAsked) {
  struct Case {
    int answering;  // 0: every port silent
    std::string id;
    bool release;
    int found;
    bool leftOpen;
  };
  const std::string other = "ZT40-22-99";
  const Case cases[] = {
      {0, "", false, 0, true},    {0, "", true, 0, false},           {3, other, false, 0, true},
      {3, other, true, 0, false}, {3, kModelNumber, false, 3, true}, {3, kModelNumber, true, 3, true},
  };
  SetThreadClock(&SimulatedClock);
  for (const Case& c : cases) {
    ScopedScriptedDialogs dialogs;
    testing::FakeSerialPort port;
    port.onWrite = [&](const std::string& w) {
      if (port.number != c.answering) return;
      port.Reply(w == "Q" ? "R" : c.id);
    };
    PortSearch search;
    search.releaseOthers = c.release;
    search.read = [&](int count, double timeoutMs) { return CollectReply(port, count, timeoutMs); };
    const std::string trace = "answering " + std::to_string(c.answering) + " id '" + c.id + "' release " +
                              std::to_string(c.release);
    EXPECT_EQ(FindAnalyserPort(port, search), c.found) << trace;
    EXPECT_EQ(port.IsOpen(), c.leftOpen) << trace;
    EXPECT_EQ(dialogs->log.size(), c.id == other ? 1u : 0u) << trace;
  }
  SetThreadClock(nullptr);
}

TEST(AdcToVolts, SpansTheReceiverRange) {
  struct Case {
    int hi, mid, lo, averages;
    double volts;
  };
  const Case cases[] = {
      {0, 0, 0, 1, -2.5},
      {0, 255, 255, 1, 4.999924 - 2.5},
      {255, 255, 255, 255, (16777215.0 / 255) / 65535 * 4.999924 - 2.5},
      {0x80, 0x00, 0x00, 256, (8388608.0 / 256) / 65535 * 4.999924 - 2.5},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(AdcToVolts(c.hi, c.mid, c.lo, c.averages), c.volts);
}

TEST(AddressBytes, HighByteFirst) {
  EXPECT_EQ(AddressBytes(1024), std::string("\x04\x00", 2));
  EXPECT_EQ(AddressBytes(300), std::string("\x01\x2c", 2));
  EXPECT_EQ(AddressBytes(32640), std::string("\x7f\x80", 2));
}

}  // namespace
}  // namespace qv
