#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/test_support.h"

namespace qv::emu {
namespace {

using Bytes = PtyClient::Bytes;

// Waits end as soon as their condition holds; this only has to outlast a
// machine with every core busy.
constexpr int kWaitMs = 20000;

Bytes bytes(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(std::uint8_t(x));
  return b;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override { port = std::make_unique<PtyClient>(emu.start()); }
  void plan(int n, double start = 100e6, double step = 10e6) {
    ASSERT_TRUE(testing::loadPlan(*port, emu.eeprom(), start, step, n));
    emu.clearTranscript();
  }
  // The whole reply to what was sent: `length` bytes as they come, then, once
  // the emulator has handled everything, whatever else it sent.
  Bytes reply(std::size_t length) {
    Bytes r = port->read(length, kWaitMs);
    EXPECT_TRUE(emu.waitUntilIdle(kWaitMs));
    const Bytes more = port->takeWaiting();
    r.insert(r.end(), more.begin(), more.end());
    return r;
  }
  Emulator emu;
  std::unique_ptr<PtyClient> port;
};

TEST_F(Protocol, EveryCommandAnswersWithItsReplyLength) {
  plan(5);
  struct Case {
    const char* what;
    Bytes command;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"ready probe", bytes({'Q'}), 1},
      {"identity", Bytes{'*', 'I', 'D', 'N', '?'}, 12},
      {"firmware", bytes({'V'}), 3},
      {"EEPROM read 1", bytes({'P', 1, 78, 251}), 1},
      {"EEPROM read 4", bytes({'P', 4, 0, 10}), 4},
      {"EEPROM read 10", bytes({'P', 10, 0, 110}), 10},
      {"EEPROM read 64", bytes({'P', 64, 4, 0}), 64},
      {"EEPROM read 120", bytes({'P', 120, 43, 0}), 120},
      {"EEPROM read 128 (last block)", bytes({'P', 128, 127, 128}), 128},
      {"receiver offsets", bytes({'C'}), 6},
      {"temperature", bytes({'T'}), 2},
      {"point measure", Bytes{'Y', 'J'}, 12},
      {"reference I", Bytes{'Y', '0'}, 3},
      {"reference Q", Bytes{'Y', '1'}, 3},
      {"test I", Bytes{'Y', '2'}, 3},
      {"test Q", Bytes{'Y', '3'}, 3},
      {"lock", Bytes{'Y', '9'}, 1},
      {"S11 sweep", bytes({'M'}), 5 * 12},
      {"S21 sweep", bytes({'S'}), 5 * 12},
      {"S11+S21 sweep", Bytes{'Y', 'O'}, 5 * 18},
      {"full sweep", bytes({'A'}), 5 * 36},
      {"mode S11", Bytes{'Y', 'F'}, 0},
      {"mode S21", Bytes{'Y', 'E'}, 0},
      {"mode S11+S21", Bytes{'Y', 'P'}, 0},
      {"mode full", Bytes{'Y', 'G'}, 0},
      {"averages", bytes({'Y', '8', 1}), 0},
      {"dwell", bytes({'D', 1}), 0},
      {"level table", bytes({'N', 3, 3, 3, 3, 3}), 0},
      {"point level", bytes({'Y', 'K', 0, 2, 4}), 0},
      {"point select", bytes({'Y', 'I', 0, 1}), 0},
      {"CW", bytes({'Z', 0}), 0},
      {"abort outside a sweep", bytes({'O'}), 0},
      {"sweep-memory write", bytes({'W', 2, 127, 0, 1, 2}), 0},
      {"EEPROM write", cat(bytes({'E', 'E', 128, 120, 0}), Bytes(128, 0x5A)), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port->send(c.command);
    const Bytes r = reply(c.length);  // an over-long reply shows
    EXPECT_EQ(r.size(), c.length);
    EXPECT_TRUE(port->probe());  // the instrument is ready again afterwards
  }
  EXPECT_EQ(port->ask("*IDN?", 12), Bytes({'Z', 'T', '4', '0', '-', '2', '2', '-', '0', '7', '\r', '\n'}));
  EXPECT_EQ(port->ask("V", 3), Bytes({'1', '.', '2'}));
  EXPECT_EQ(port->ask(bytes({'P', 4, 0, 10}), 4), Bytes({'0', '4', '1', '7'}));
}

TEST_F(Protocol, TranscriptGroupsCommandsWithTheirArgumentsWhateverTheWrites) {
  plan(3);
  // Written in awkward fragments: the instrument sees one byte stream.
  port->send(Bytes{'Y'});
  port->send(Bytes{'8', 16, 'P', 4});
  port->send(Bytes{0, 10});
  port->read(4);
  port->send(Bytes{'Y', 'I', 1});
  port->send(Bytes{44, 'Q'});
  port->read(1);
  port->send(bytes({'W', 22, 127, 226}));
  for (int i = 0; i < 22; ++i) port->send(Bytes{std::uint8_t(i)});
  port->send(Bytes{'*', 'I', 'D', 'N', '?', '!', 'Y', 'F'});
  port->read(12);
  ASSERT_TRUE(emu.waitForCommands(8, 1000));
  EXPECT_EQ(emu.transcriptText(),
            "Y8 16\n"
            "P 4 0 10\n"
            "YI 1 44\n"
            "Q\n"
            "W 22 127 226 [22]\n"
            "*IDN?\n"
            "? 33\n"
            "YF\n");
  const auto t = emu.transcript();
  EXPECT_EQ(t[4].args.size(), 25u);
  EXPECT_EQ(t[4].args.back(), 21);
  EXPECT_EQ(emu.state().averages, 16);
  EXPECT_EQ(emu.state().selectedPoint, 300);
  EXPECT_EQ(emu.state().mode, ReceiverMode::S11);
  EXPECT_EQ(emu.sweepMemory()[32738 + 21], 21);
}

TEST_F(Protocol, AbortEndsTheStreamWithXX) {
  plan(401);
  Pacing p;
  p.baud = true;  // 401 x 36 bytes take about 1.25 s on the line
  emu.setPacing(p);
  port->send("A");
  const Bytes first = port->read(100, kWaitMs);
  ASSERT_GE(first.size(), 100u);
  port->send("O");
  Bytes rest = reply(0);
  Bytes all = cat(first, rest);
  ASSERT_GE(all.size(), 2u);
  EXPECT_LT(all.size(), 401u * 36u / 2);
  EXPECT_EQ(all[all.size() - 2], 'X');
  EXPECT_EQ(all.back(), 'X');
  EXPECT_TRUE(port->probe());
  EXPECT_FALSE(emu.state().sweeping);
  const auto t = emu.transcript();
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[1].name, "O");
  EXPECT_TRUE(t[1].duringSweep);
}

TEST_F(Protocol, EachTriggerStreamsOneSweepFromAddressZero) {
  plan(7);
  for (const std::string trigger : {"M", "S", "YO", "A"}) {
    SCOPED_TRACE(trigger);
    const std::size_t size = trigger == "YO" ? 18 : trigger == "A" ? 36 : 12;
    port->send(trigger);
    EXPECT_EQ(reply(7 * size).size(), 7 * size);
  }
  // A plan of 0 points gives an empty stream.
  port->send(bytes({'W', 2, 0, 0, 0, 0}));
  EXPECT_TRUE(port->probe());
  port->send("A");
  EXPECT_TRUE(reply(0).empty());
}

// Without pacing a reply far larger than the terminal's buffer still streams
// to its end while the client reads, with nothing more sent to the instrument.
TEST_F(Protocol, UnpacedRepliesLargerThanTheTerminalBufferStreamWhole) {
  plan(1024);
  for (const auto& [trigger, size] : {std::pair<std::string, std::size_t>{"A", 36}, {"YO", 18}, {"M", 12}}) {
    SCOPED_TRACE(trigger);
    port->send(trigger);
    EXPECT_EQ(reply(1024 * size).size(), 1024 * size);
    EXPECT_TRUE(port->probe());
  }
}

TEST_F(Protocol, BytesOtherThanTheAbortAreIgnoredDuringASweep) {
  plan(101);
  Pacing p;
  p.baud = true;
  emu.setPacing(p);
  // The probe right behind the trigger, in one write: it reaches the
  // instrument once the stream has started, however the threads are
  // scheduled.
  port->send("MQ");
  const Bytes stream = port->read(101 * 12, 20000);
  EXPECT_EQ(stream.size(), 101u * 12u);
  ASSERT_TRUE(emu.waitUntilIdle(20000));
  pollfd more{port->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&more, 1, 0), 0) << "no \"R\" inside or behind the stream";
  const auto t = emu.transcript();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].text(), "? 81");
  EXPECT_TRUE(t[1].duringSweep);
}

// A stream held by a long pause is still a sweep: "O" ends it at once with
// "XX", whatever point it stopped at, and any other byte is ignored.
TEST_F(Protocol, AbortDuringAPausedSweepEndsItAtOnce) {
  plan(50);
  struct Case {
    std::string trigger;
    std::size_t pauseAfter;
    bool baud;
  };
  const std::vector<Case> cases = {
      {"M", 0, false},   {"M", 150, true},  {"S", 300, false}, {"S", 599, true},
      {"YO", 450, true}, {"YO", 9, false},  {"A", 900, true},  {"A", 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.trigger + " paused after " + std::to_string(c.pauseAfter) + (c.baud ? ", paced" : ""));
    Pacing p;
    p.baud = c.baud;
    emu.setPacing(p);
    const std::size_t length = 50 * (c.trigger == "YO" ? 18 : c.trigger == "A" ? 36 : 12);
    port->send(c.trigger);
    const Bytes normal = reply(length);
    ASSERT_EQ(normal.size(), length);
    emu.clearTranscript();
    // Far longer than any wait below: an abort that waits for the pause fails.
    emu.addFault(Fault::pausedReply(c.trigger, c.pauseAfter, 600000, 1));
    port->send(c.trigger);
    const Bytes head = port->read(c.pauseAfter, kWaitMs);
    EXPECT_EQ(head, Bytes(normal.begin(), normal.begin() + long(c.pauseAfter)));
    port->send("Q");
    ASSERT_TRUE(emu.waitForCommands(2, kWaitMs));
    EXPECT_TRUE(emu.state().sweeping);
    port->send("O");
    EXPECT_EQ(reply(2), Bytes({'X', 'X'})) << "no \"R\", no more of the stream";
    EXPECT_FALSE(emu.state().sweeping);
    const auto t = emu.transcript();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[1].text(), "? 81");
    EXPECT_EQ(t[2].name, "O");
    EXPECT_TRUE(t[1].duringSweep && t[2].duringSweep);
    EXPECT_TRUE(port->probe());
    port->send(c.trigger);
    EXPECT_EQ(reply(length), normal) << "the next sweep is whole";
  }
}

TEST_F(Protocol, PacingFollowsTheBaudRateAndTheDwell) {
  plan(101);
  // The reply ends the wait as soon as it is whole; the silence only has to
  // outlast a busy machine. How fast the replies come is bench_emulator_pacing's.
  auto timed = [&](const char* trigger, std::size_t bytes) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(port->ask(trigger, bytes, kWaitMs).size(), bytes);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  // Unpaced, the reply goes out as fast as the terminal takes it: the
  // emulator never waits on a time of its own for it.
  const std::uint64_t timedBefore = emu.activity().timedWakeUps;
  timed("M", 1212);
  ASSERT_TRUE(emu.waitUntilIdle(kWaitMs));
  EXPECT_EQ(emu.activity().timedWakeUps, timedBefore);

  Pacing baud;
  baud.baud = true;
  emu.setPacing(baud);
  // 10 bits per byte.
  EXPECT_GT(timed("M", 1212), 0.95 * 1212 * 10 / 115.2);

  Pacing dwell;
  dwell.dwell = true;
  emu.setPacing(dwell);
  port->send(bytes({'D', 1, 'Y', '8', 16}));
  ASSERT_TRUE(port->probe());
  EXPECT_GT(timed("M", 1212), 0.95 * 101 * (2.5 + 16 * 0.020));
  port->send(bytes({'D', 0}));
  ASSERT_TRUE(port->probe());
  EXPECT_GT(timed("A", 101 * 36), 0.95 * 101 * 2 * (0.5 + 16 * 0.020));
}

// With baud pacing the bytes the emulator receives take their time on the
// line as well: a command is acted on only once its last byte can have
// arrived, however fast the program wrote it.
TEST_F(Protocol, PacedBytesFromTheProgramTakeTheirLineTimeToArrive) {
  Pacing baud;
  baud.baud = true;
  emu.setPacing(baud);
  // In one write: eight blocks of 125 bytes for the sweep memory, then the probe.
  Bytes upload;
  for (int b = 0; b < 8; ++b) {
    const int address = 2 + 125 * b;
    upload = cat(upload, cat(bytes({'W', 125, address >> 8, address & 0xFF}), Bytes(125, 7)));
  }
  const auto t0 = std::chrono::steady_clock::now();
  port->send(cat(upload, bytes({'Q'})));
  EXPECT_EQ(port->read(1, 2000), bytes({'R'}));
  const double took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(emu.transcript().size(), 9u);
  // The upload and the probe went one way, the answer the other.
  const double lineMs = (8 * 129 + 1 + 1) * 10 / 115.2;
  EXPECT_GE(took, lineMs);
}

TEST_F(Protocol, EepromWritesKeepTheChecksumTrue) {
  const Bytes block(128, 0x33);
  ASSERT_TRUE(port->probe());
  port->send(cat(bytes({'E', 'E', 128, 0x10, 0}), Bytes()));
  for (std::uint8_t b : block) port->send(Bytes{b});  // one byte per write, as the restore does
  ASSERT_TRUE(port->probe());
  EXPECT_EQ(port->ask(bytes({'P', 128, 0x10, 0}), 128), block);

  // A backup reads 256 blocks of 128 and checks the sum.
  Bytes image;
  for (int b = 0; b < 256; ++b) {
    ASSERT_TRUE(port->probe());
    const int a = 128 * b;
    const Bytes r = port->ask(bytes({'P', 128, a / 256, a % 256}), 128, 500);
    ASSERT_EQ(r.size(), 128u);
    image.insert(image.end(), r.begin(), r.end());
  }
  unsigned sum = 0;
  for (int i = 0; i < 32767; ++i) sum += image[size_t(i)];
  EXPECT_EQ(sum & 255u, image[32767]);
  EXPECT_EQ(image, emu.eeprom());

  // Seeding a wrong checksum through the API keeps it wrong until the next write.
  EepromImage bad = emu.eeprom();
  bad[32767] = std::uint8_t(bad[32767] + 1);
  emu.setEeprom(bad);
  EXPECT_FALSE(eepromChecksumOk(emu.eeprom()));
  emu.writeEeprom(200, {1, 2, 3});
  EXPECT_TRUE(eepromChecksumOk(emu.eeprom()));
}

TEST_F(Protocol, EepromHoldsIdentityLevelTablesReceiverRecordsAndOffsetByte) {
  const EepromImage e = emu.eeprom();
  EXPECT_EQ(std::string(e.begin(), e.begin() + 10), "ZT40-22-07");
  EXPECT_EQ(std::string(e.begin() + 10, e.begin() + 14), "0417");
  // Level table 1 offers 0 to -20 dBm in every cell, table 2 the target 13.
  for (int cell = 1; cell <= 149; ++cell) {
    for (int level = 0; level >= -20; --level) {
      bool found = false;
      for (int k = 0; k < 32; ++k) found = found || int(e[size_t(1024 + (cell - 1) * 32 + k)]) - 128 == level;
      ASSERT_TRUE(found) << "cell " << cell << " level " << level;
    }
    bool found13 = false;
    for (int k = 0; k < 32; ++k) found13 = found13 || int(e[size_t(5888 + (cell - 1) * 32 + k)]) - 128 == 13;
    ASSERT_TRUE(found13) << cell;
  }
  // Receiver records: the level line within -18..-14 dBm, readings sensible.
  for (int k = 0; k < 3070; ++k) {
    const double w = (e[size_t(11008 + 3 * k + 1)] * 256 + e[size_t(11008 + 3 * k + 2)]) / 10.0;
    ASSERT_GT(w, 10.0) << k;
    ASSERT_LT(w, 400.0) << k;
  }
  EXPECT_EQ(e[20218], 100);  // 25 degC
  EXPECT_EQ(e[20219], 128);  // no correction
  EXPECT_TRUE(eepromChecksumOk(e));

  Identity id;
  id.serial = "9876";
  id.model = "ZT40-22-99";
  emu.setIdentity(id);
  EXPECT_EQ(port->ask(bytes({'P', 4, 0, 10}), 4), Bytes({'9', '8', '7', '6'}));
  EXPECT_EQ(port->ask("*IDN?", 12).size(), 12u);
  EXPECT_TRUE(eepromChecksumOk(emu.eeprom()));
}

TEST_F(Protocol, LevelCommandsChangeTheLevelOfThePoints) {
  plan(4);
  const EepromImage e = emu.eeprom();
  // "N" with one code per point, then "YK" for point 2.
  port->send(bytes({'N', 10, 11, 12, 13}));
  port->send(bytes({'Y', 'K', 0, 2, 20}));
  ASSERT_TRUE(port->probe());
  for (int p = 0; p < 4; ++p) {
    const int code = p == 2 ? 20 : 10 + p;
    const double f = 100e6 + p * 10e6;
    const int cell = int(std::floor((f - 3e6) / 20e6)) + 1;
    EXPECT_EQ(emu.pointStimulus(p).levelDbm, int(e[size_t(1024 + (cell - 1) * 32 + code)]) - 128) << p;
    EXPECT_EQ(emu.decodedPoint(p).band, 1);  // band bits untouched
  }
}

// "Z" programs the synthesisers from the point's record; rewriting the sweep
// memory afterwards leaves the running output where it is until the next "Z".
TEST_F(Protocol, ContinuousOutputStaysAtItsFrequencyWhenTheRecordIsRewritten) {
  plan(3, 100e6, 900e6);
  emu.connect(devices::through());
  auto reading = [&] { return cat(port->ask(Bytes{'Y', '2'}, 3), port->ask(Bytes{'Y', '3'}, 3)); };
  const RecordBytes far = emu.sweepRecord(2);
  port->send(bytes({'Z', 0}));
  const Bytes at100MHz = reading();
  Bytes write = bytes({'W', 22, 0, 2});
  write.insert(write.end(), far.begin(), far.end());
  port->send(write);
  ASSERT_TRUE(port->probe());
  EXPECT_EQ(emu.sweepRecord(0), far);
  EXPECT_EQ(reading(), at100MHz);
  port->send(bytes({'Z', 0}));
  EXPECT_NE(reading(), at100MHz);
}

TEST_F(Protocol, TemperatureAndOffsetsDecodeToTheSettings) {
  emu.setTemperature(31.5);
  emu.setReceiverOffsets(0.021, -0.017);
  const Bytes t = port->ask("T", 2);
  ASSERT_EQ(t.size(), 2u);
  const float degC = float(((t[0] * 256 + t[1]) * 5.0 / 1024.0 - 2.45) / 0.049);
  EXPECT_NEAR(degC, 31.5, 0.1);
  const testing::Offsets o = testing::offsetsFromReply(port->ask("C", 6));
  EXPECT_NEAR(o.ref, 0.021, 77e-6);
  EXPECT_NEAR(o.test, -0.017, 77e-6);
}

TEST(ProtocolLink, SymlinkPointsAtTheTerminalAndGoesAwayOnStop) {
  const testing::TempFolder temp;
  const std::filesystem::path& dir = temp.path();
  ASSERT_FALSE(dir.empty());
  const std::string link = (dir / "tty").string();
  {
    Emulator emu;
    const std::string tty = emu.start(link);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), tty);
    PtyClient port(link);
    EXPECT_TRUE(port.probe());
    // Restarting gives a fresh terminal behind the same link.
    const std::string tty2 = emu.start(link);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), tty2);
    PtyClient port2(link);
    EXPECT_TRUE(port2.probe());
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(Protocol, IdleOnlyOnceEveryWrittenCommandIsInTheTranscript) {
  // A command without a reply has left the writer as soon as write()
  // returns; the emulator is not idle until it has read and logged it,
  // however late its thread gets to run.
  for (int i = 1; i <= 200; ++i) {
    SCOPED_TRACE(i);
    emu.clearTranscript();
    port->send(Bytes{'Y', '8', std::uint8_t(i)});
    ASSERT_TRUE(emu.waitUntilIdle(10000));
    ASSERT_EQ(emu.transcriptText(), "Y8 " + std::to_string(i) + "\n");
    ASSERT_EQ(emu.state().averages, i);
  }
}

// A test takes its observer away and lets what the observer counts into go
// out of scope: no call of the old observer may still be running then.
TEST_F(Protocol, AnObserverTakenAwayIsNoLongerInACall) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, released = false, finished = false;
  emu.setCommandObserver([&](const ReceivedCommand&) {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
    finished = true;
  });
  port->send("Q");
  {
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return entered; }));
  }
  bool returned = false, finishedWhenReturned = false;
  std::thread remover([&] {
    emu.setCommandObserver({});
    std::lock_guard<std::mutex> lock(m);
    returned = true;
    finishedWhenReturned = finished;
    cv.notify_all();
  });
  {
    // The call is let go once the remover has returned, or after a while
    // if it waits for the call (as it should): the while only gives a
    // remover that does not wait the time to show it.
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return returned; });
    released = true;
    cv.notify_all();
  }
  remover.join();
  EXPECT_TRUE(finishedWhenReturned);
}

// Idle, the thread waits for the terminal or a call without a time-out of
// its own: it neither wakes nor reads until something happens.
TEST(ProtocolIdle, TheThreadSleepsWhenNothingHappens) {
  Emulator emu;
  PtyClient port(emu.start());
  ASSERT_TRUE(port.probe());
  ASSERT_TRUE(emu.waitUntilIdle(kWaitMs));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!emu.activity().waitsUntilWoken && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const Emulator::Activity before = emu.activity();
  ASSERT_TRUE(before.waitsUntilWoken);
  // A while of quiet on the line, as a stray byte would show.
  EXPECT_TRUE(port.read(1, 300).empty());
  const Emulator::Activity after = emu.activity();
  EXPECT_EQ(after.wakeUps, before.wakeUps);
  EXPECT_EQ(after.reads, before.reads);
  EXPECT_TRUE(after.waitsUntilWoken);
}

// Terminal numbers are handed to the next process that asks; a program still
// holding a stopped emulator's path must not reach whatever took its terminal.
TEST(ProtocolPath, AStoppedEmulatorsPathLeadsNowhereAndComesBackOnRestart) {
  Emulator emu;
  const std::string path = emu.start();
  EXPECT_NE(path.rfind("/dev/", 0), 0u) << path;
  EXPECT_NE(path, emu.terminalPath());
  emu.stop();
  EXPECT_FALSE(std::filesystem::exists(path));
  Emulator other;  // may well get the terminal the first one had
  other.start();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(emu.start(), path);
  PtyClient port(path);
  EXPECT_EQ(port.ask("Q", 1, 5000), PtyClient::Bytes{'R'});
}

}  // namespace
}  // namespace qv::emu
