#include "emulator/faults.h"

#include <gtest/gtest.h>

#include <chrono>

#include "emulator/emulator.h"
#include "emulator/test_support.h"

namespace qv::emu {
namespace {

using Bytes = PtyClient::Bytes;

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { port = std::make_unique<PtyClient>(emu.start()); }
  void plan(int n) { ASSERT_TRUE(testing::loadPlan(*port, emu.eeprom(), 100e6, 1e6, n)); }
  // Sends a command and takes the whole answer once the emulator has handled
  // it: no answer is cut by a short wait, none spills into the next exchange.
  Bytes exchange(const Bytes& command) {
    port->send(command);
    EXPECT_TRUE(emu.waitUntilIdle(20000));
    return port->takeWaiting();
  }
  Emulator emu;
  std::unique_ptr<PtyClient> port;
};

TEST_F(Faults, RepliesAreCutDroppedOrDecoratedAsConfigured) {
  plan(4);
  struct Case {
    const char* what;
    Fault fault;
    Bytes command;
    Bytes expected;  // the first answer while the fault acts
    bool once;       // the second answer is normal again
  };
  const std::vector<Case> cases = {
      {"short EEPROM read, 63 of 64", Fault::shortReply("P", 63), Bytes{'P', 64, 4, 0}, {}, false},
      {"no answer to T", Fault::noReply("T"), Bytes{'T'}, {}, false},
      {"no answer to Y9", Fault::noReply("Y9"), Bytes{'Y', '9'}, {}, false},
      {"no answer to YJ", Fault::noReply("YJ"), Bytes{'Y', 'J'}, {}, false},
      {"silence for one probe", Fault::noReply("Q", 1), Bytes{'Q'}, {}, true},
      {"stale byte before the probe answer", Fault::staleBeforeReply("Q", {'x'}), Bytes{'Q'}, Bytes{'x', 'R'}, true},
      {"garbage behind the version", Fault::garbageAfterReply("V", {0, 0xFF}), Bytes{'V'},
       Bytes{'1', '.', '2', 0, 0xFF}, true},
      {"short sweep", Fault::shortReply("M", 30, 1), Bytes{'M'}, {}, true},
      {"no sweep", Fault::noReply("A", 1), Bytes{'A'}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes normal = exchange(c.command);
    emu.addFault(c.fault);
    const Bytes faulty = exchange(c.command);
    if (c.fault.kind == Fault::Kind::ShortReply) {
      EXPECT_EQ(faulty.size(), c.fault.count);
      EXPECT_TRUE(std::equal(faulty.begin(), faulty.end(), normal.begin()));
    } else {
      EXPECT_EQ(faulty, c.expected);
    }
    const Bytes after = exchange(c.command);
    if (c.once) {
      EXPECT_EQ(after.size(), normal.size());
    }
    else {
      EXPECT_EQ(after.size(), faulty.size());
    }
    emu.clearFaults();
    EXPECT_TRUE(port->probe());
  }
}

TEST_F(Faults, SilenceAfterSomeBytesLastsUntilCleared) {
  emu.addFault(Fault::silenceAfterBytes(5));
  EXPECT_EQ(exchange(Bytes{'*', 'I', 'D', 'N', '?'}), Bytes({'Z', 'T', '4', '0', '-'}));
  EXPECT_TRUE(exchange(Bytes{'Q'}).empty());
  EXPECT_TRUE(exchange(Bytes{'V'}).empty());
  emu.clearFaults();
  EXPECT_TRUE(port->probe());
  // The commands were still received and carried out.
  EXPECT_EQ(emu.transcriptText(), "*IDN?\nQ\nV\nQ\n");
}

TEST_F(Faults, DelayedReplyArrivesLate) {
  emu.addFault(Fault::delayedReply("C", 150, 1));
  const auto t0 = std::chrono::steady_clock::now();
  const Bytes r = port->ask("C", 6, 1000);
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.size(), 6u);
  EXPECT_GE(ms, 140.0);
  EXPECT_EQ(port->ask("C", 6, 1000).size(), 6u);
}

// What an adaptor held back it hands over in one piece: the late answer and
// the answer queued behind it arrive together, even when the emulator's
// thread is held up between them, so which of them a reader sees first
// alone is never up to the scheduler.
TEST_F(Faults, AnAnswerQueuedBehindADelayedReplyArrivesWithIt) {
  emu.addFault(Fault::delayedReply("Q", 300, 1));
  port->send("QQ");
  emu.stallOnce(60, emu.bytesSent() + 1);
  EXPECT_EQ(port->read(1, 2000), (Bytes{'R', 'R'})) << "the first arrival";
}

TEST_F(Faults, AFaultSkippingSomeCommandsActsOnTheOnesAfterThem) {
  // Probes 2 and 3 answered late; the first passes, and nothing is left for the fourth.
  emu.addFault(Fault::delayedReply("Q", 150, 2).skipping(1));
  EXPECT_TRUE(port->probe());
  ASSERT_EQ(emu.faults().size(), 1u);
  EXPECT_EQ(emu.faults()[0].skip, 0);
  EXPECT_EQ(emu.faults()[0].times, 2);
  for (int probe = 2; probe <= 3; ++probe) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(port->probe()) << "probe " << probe;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 140.0);
  }
  EXPECT_TRUE(emu.faults().empty());
  EXPECT_TRUE(port->probe());
}

TEST_F(Faults, PausedReplyGoesOnWholeAfterItsPause) {
  plan(4);
  for (const Bytes& command : {Bytes{'M'}, Bytes{'A'}, Bytes{'P', 64, 4, 0}}) {
    const std::string name = command[0] == 'P' ? "P" : std::string(1, char(command[0]));
    SCOPED_TRACE(name);
    const Bytes normal = exchange(command);
    emu.addFault(Fault::pausedReply(name, 20, 150, 1));
    const auto t0 = std::chrono::steady_clock::now();
    port->send(command);
    EXPECT_EQ(port->read(20), Bytes(normal.begin(), normal.begin() + 20));
    const Bytes rest = port->read(normal.size() - 20, 1000);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rest, Bytes(normal.begin() + 20, normal.end()));
    EXPECT_GE(ms, 140.0);
    EXPECT_EQ(exchange(command), normal) << "once";
  }
}

TEST_F(Faults, StrayBytesGoInsideTheReplyAtTheirPlace) {
  plan(8);
  struct Case {
    Bytes command;
    std::string name;  // as the fault names the command
    std::size_t after;
    Bytes stray;
  };
  // Sweeps of 8 points: 96 bytes for "M" and "S", 144 for "YO", 288 for "A".
  const std::vector<Case> cases = {
      {Bytes{'Q'}, "Q", 1, {'x'}},                    // behind the ready answer
      {Bytes{'Q'}, "Q", 0, {0x52}},                   // in front of it
      {Bytes{'*', 'I', 'D', 'N', '?'}, "*IDN?", 5, {'0'}},
      {Bytes{'P', 64, 4, 0}, "P", 32, {0, 0xFF}},
      {Bytes{'T'}, "T", 1, {7}},
      {Bytes{'T'}, "T", 9, {7}},                      // beyond the end: behind the last byte
      {Bytes{'M'}, "M", 0, {0}},
      {Bytes{'M'}, "M", 24, {0x80}},                  // between two points
      {Bytes{'S'}, "S", 50, {0, 1}},                  // inside a point
      {Bytes{'S'}, "S", 96, {'X'}},                   // behind the last point
      {Bytes{'Y', 'O'}, "YO", 36, {0x41}},
      {Bytes{'Y', 'O'}, "YO", 72, {1}},
      {Bytes{'A'}, "A", 72, {0xFF}},                  // a quarter
      {Bytes{'A'}, "A", 145, {0x10, 0x20}},           // past the half
      {Bytes{'A'}, "A", 1000, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " after " + std::to_string(c.after));
    const Bytes normal = exchange(c.command);
    ASSERT_FALSE(normal.empty());
    emu.addFault(Fault::strayInReply(c.name, c.after, c.stray));
    Bytes expected = normal;
    expected.insert(expected.begin() + long(std::min(c.after, normal.size())), c.stray.begin(), c.stray.end());
    EXPECT_EQ(exchange(c.command), expected);
    EXPECT_EQ(exchange(c.command), normal) << "once";
    EXPECT_TRUE(emu.faults().empty());
  }
}

TEST_F(Faults, StrayBytesAndAPauseInOneReplyKeepTheirOrder) {
  plan(8);
  // A stray byte before the pause's place and one at it, in a sweep stream
  // and in a plain reply: the reply keeps its order around both, and the
  // pause still acts.
  for (const auto& [command, name] : {std::pair{Bytes{'A'}, "A"}, std::pair{Bytes{'P', 64, 4, 0}, "P"}}) {
    const Bytes normal = exchange(command);
    for (const std::size_t strayAt : {std::size_t(20), std::size_t(40)}) {
      SCOPED_TRACE(std::string(name) + ", stray byte after " + std::to_string(strayAt));
      emu.addFault(Fault::pausedReply(name, 40, 150, 1));
      emu.addFault(Fault::strayInReply(name, strayAt, {'x'}));
      Bytes expected = normal;
      expected.insert(expected.begin() + long(strayAt), 'x');
      const auto t0 = std::chrono::steady_clock::now();
      port->send(command);
      EXPECT_EQ(port->read(expected.size(), 2000), expected);
      const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      EXPECT_GE(ms, 140.0);
      EXPECT_TRUE(emu.waitUntilIdle(20000));
      EXPECT_TRUE(port->takeWaiting().empty());
    }
  }
}

TEST_F(Faults, ALateTailComesBehindTheReplyWhileTheInstrumentAnswersTheNextProbe) {
  plan(8);
  // The reply's last bytes are held back; a probe sent meanwhile is acted on
  // (the instrument is done with the reply), and its answer follows the held
  // bytes on the line. A stray byte in front of the held bytes goes ahead.
  struct Case {
    Bytes command;
    std::string name;
    std::size_t lastBytes;
    Bytes stray;  // placed one byte before the held ones; empty: none
  };
  const std::vector<Case> cases = {
      {Bytes{'M'}, "M", 1, {}},
      {Bytes{'M'}, "M", 1, {0x52}},
      {Bytes{'A'}, "A", 3, {0, 1, 2}},
      {Bytes{'Y', 'O'}, "YO", 3, {7}},
      {Bytes{'P', 64, 4, 0}, "P", 2, {0xFF}},
      {Bytes{'*', 'I', 'D', 'N', '?'}, "*IDN?", 1, {'0'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " holding " + std::to_string(c.lastBytes) + " with " + std::to_string(c.stray.size()));
    const Bytes normal = exchange(c.command);
    ASSERT_GT(normal.size(), c.lastBytes + 1);
    const std::size_t held = normal.size() - c.lastBytes;
    if (!c.stray.empty()) emu.addFault(Fault::strayInReply(c.name, held - 1, c.stray));
    emu.addFault(Fault::lateTail(c.name, c.lastBytes, 40));
    Bytes front(normal.begin(), normal.begin() + long(held));
    front.insert(front.begin() + long(held - 1), c.stray.begin(), c.stray.end());
    const auto t0 = std::chrono::steady_clock::now();
    port->send(c.command);
    EXPECT_EQ(port->read(front.size(), 2000), front);
    port->send("Q");
    Bytes rest(normal.begin() + long(held), normal.end());
    rest.push_back('R');
    EXPECT_EQ(port->read(rest.size(), 2000), rest);
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 38.0);
    EXPECT_TRUE(emu.waitUntilIdle(20000));
    EXPECT_TRUE(port->takeWaiting().empty());
    EXPECT_EQ(exchange(c.command), normal) << "once";
    EXPECT_TRUE(emu.faults().empty());
  }
}

TEST_F(Faults, WrongModelAndUnlockedSynthesisers) {
  Identity id;
  id.model = "ZT40-22-05";
  emu.setIdentity(id);
  const Bytes r = port->ask("*IDN?", 12);
  EXPECT_EQ(std::string(r.begin(), r.begin() + 10), "ZT40-22-05");

  plan(2);
  port->send(Bytes{'Z', 0});
  EXPECT_EQ(port->ask("Y9", 1), Bytes{1});
  emu.addFault(Fault::unlocked());
  EXPECT_EQ(port->ask("Y9", 1), Bytes{0});
  EXPECT_FALSE(emu.pointStimulus(0).locked);
}

TEST_F(Faults, AbortWithoutXXAndIgnoredAbort) {
  plan(300);
  Pacing p;
  p.baud = true;
  emu.setPacing(p);
  const std::size_t full = 300 * 36;

  emu.addFault(Fault::abortWithoutXX(1));
  port->send("A");
  Bytes got = port->read(200);
  port->send("O");
  ASSERT_TRUE(emu.waitUntilIdle(20000));  // the stream has ended: all of it is in the terminal
  Bytes rest = port->takeWaiting();
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_LT(got.size(), full / 2);
  EXPECT_FALSE(got.size() >= 2 && got[got.size() - 1] == 'X' && got[got.size() - 2] == 'X');
  EXPECT_TRUE(port->probe());

  emu.addFault(Fault::abortIgnored(1));
  port->send("A");
  got = port->read(200);
  port->send("O");
  rest = port->read(full - got.size(), 20000);
  ASSERT_TRUE(emu.waitUntilIdle(20000));
  const Bytes more = port->takeWaiting();
  rest.insert(rest.end(), more.begin(), more.end());
  EXPECT_EQ(got.size() + rest.size(), full);
  EXPECT_TRUE(port->probe());
}

TEST_F(Faults, InjectedBytesArriveUnasked) {
  emu.injectBytes({1, 2, 3});
  EXPECT_EQ(port->read(3), Bytes({1, 2, 3}));
}

TEST(FaultText, ParsesWhatItDescribes) {
  const char* texts[] = {"silence-after 100", "no-reply T", "no-reply Q 1", "short P 63", "short A 100 2",
                         "stale Q 120", "garbage V 0,255 3", "abort-no-xx", "abort-ignored 1", "unlocked",
                         "pause A 120 150", "pause M 0 40 1", "stray Q 1 120", "stray A 9000 0,255 2",
                         "late M 1 16", "late P 3 40 2", "delay Q 260 3 after 2", "no-reply A 1 after 4"};
  for (const char* t : texts) EXPECT_EQ(parseFault(t).describe(), t);
  EXPECT_EQ(parseFault("stale Q \"ab c\"").bytes, (std::vector<std::uint8_t>{'a', 'b', ' ', 'c'}));
  EXPECT_EQ(parseFault("garbage YJ 0x58,88").bytes, (std::vector<std::uint8_t>{88, 88}));
  EXPECT_EQ(parseFault("delay C 150").delayMs, 150.0);
  const Fault stray = parseFault("stray YO 36 \"R\"");
  EXPECT_EQ(stray.kind, Fault::Kind::StrayInReply);
  EXPECT_EQ(stray.count, 36u);
  EXPECT_EQ(stray.bytes, std::vector<std::uint8_t>{'R'});
  EXPECT_EQ(stray.times, 1);
  for (const char* bad : {"", "frobnicate", "short P", "stale Q 300", "no-reply", "short P x", "pause A 120", "stray Q 1", "stray Q x 1", "late M 1", "late M x 5", "delay Q 260 after x",
                         "delay Q 260 after -1"})
    EXPECT_THROW(parseFault(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace qv::emu
