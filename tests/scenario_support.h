#pragma once
// Helpers for scenario tests: ports that lead nowhere, a silent device, and a
// private data folder.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/emulator.h"
#include "link/display_format.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "link/engine.h"
#include "link/serial_link.h"
#include "mainwindow/defaults.h"
#include "mainwindow/instrument_tables.h"
#include "platform/serial_port.h"

namespace qv::testing {

// Points every port number at a path that does not exist, so a test never
// touches the machine's real serial ports.
inline void IsolatePorts() {
  for (int n = 1; n <= 16; ++n)
    setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), ("/nonexistent/qv-com" + std::to_string(n)).c_str(), 1);
}

inline void AssignPort(int n, const std::string& path) {
  setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
}

// A device that accepts bytes and never answers.
class SilentPty {
 public:
  SilentPty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  ~SilentPty() { close(master_); }
  const std::string& path() const { return path_; }
  // Everything written to the device so far.
  std::string Drain() {
    std::string out;
    char buf[256];
    int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = read(master_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    fcntl(master_, F_SETFL, flags);
    return out;
  }

 private:
  int master_ = -1;
  std::string path_;
};

// A fresh data folder for the test, set as QUORVIEW_ROOT.
class TempRoot {
 public:
  TempRoot() { setenv("QUORVIEW_ROOT", path_.c_str(), 1); }
  std::filesystem::path program() const { return path_ / "ZT40-22-07"; }
  const std::filesystem::path& path() const { return path_; }

 private:
  QTemporaryDir dir_;  // in TMPDIR, removed with what it holds
  std::filesystem::path path_ = dir_.path().toStdString();
};

// The emulator's transcript, one command a line ("P 64 4 0", "W 125 0 2 [125]"),
// as far as the emulator has read it: a command without a reply may still be
// on its way (see SettledTranscript).
inline std::vector<std::string> TranscriptLines(const emu::Emulator& emu, bool full = false) {
  std::vector<std::string> out;
  for (const emu::ReceivedCommand& c : emu.transcript()) out.push_back(c.text(full));
  return out;
}

// How long a test waits for the emulator before it gives up. The waits end as
// soon as their condition holds, so this only has to outlast a machine with
// every core busy.
constexpr int kEmulatorWaitMs = 20000;

// Waits until the emulator has gone quiet: it has read and handled every byte
// written to it so far (also a command that gets no reply) and has no reply
// or sweep stream left to send. The program talks to the emulator from the
// test's thread, so once a call into the program has returned this is exactly
// the moment everything it sent is in the transcript.
inline ::testing::AssertionResult Settle(const emu::Emulator& emu, int timeoutMs = kEmulatorWaitMs) {
  if (emu.waitUntilIdle(timeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the emulator was still busy after " << timeoutMs
                                       << " ms; its transcript:\n"
                                       << emu.transcriptText();
}

// Starts a transcript once the set-up has settled, so that nothing the set-up
// sent can arrive late and land in it.
inline void StartTranscript(emu::Emulator& emu) {
  EXPECT_TRUE(Settle(emu));
  emu.clearTranscript();
}

// The transcript once everything sent so far has arrived.
inline std::vector<std::string> SettledTranscript(const emu::Emulator& emu, bool full = false) {
  EXPECT_TRUE(Settle(emu));
  return TranscriptLines(emu, full);
}

// Waits until the transcript holds at least `n` commands: for commands that
// come from somewhere other than the test's thread (another process, a
// thread), where going quiet proves nothing. False on time-out.
inline ::testing::AssertionResult AwaitCommands(const emu::Emulator& emu, std::size_t n,
                                                int timeoutMs = kEmulatorWaitMs) {
  if (emu.waitForCommands(n, timeoutMs)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "waited " << timeoutMs << " ms for " << n << " commands; the transcript:\n"
                                       << emu.transcriptText();
}

// What the program reads from one EEPROM image at start-up: the two level
// tables, the receiver file and the dc correction.
struct StartUpTables {
  emu::EepromImage image;
  decltype(Instrument::LevelTable1) level1;
  decltype(Instrument::LevelTable2) level2;
  float rxDcOffsetCorr = 0;
  std::string rxCal;
};

// The program side as start-up leaves it, without windows: port 1 on the
// emulator with the instrument's line settings, defaults, and the tables
// read from its EEPROM (the emulator derives each point's frequency and
// level from the records, so the program needs its real level tables).
// Reading them is 228 exchanges under the program's 200 ms reply time-outs;
// the result depends on the image alone, so each image is read over the link
// once per test program and later set-ups take the program's own result.
inline void ConnectAsStartUpDoes(emu::Emulator& emu, SerialPort& port, Engine& engine, const TempRoot& root) {
  IsolatePorts();
  AssignPort(1, emu.start());
  port.SetPortNumber(1);
  port.SetSettings(kLineSettings);
  port.SetRtsHandshake(true);
  port.Open();
  ApplyDefaults(engine.s);
  // As the port search leaves an instrument it found.
  engine.s.link.holds.Forget();
  static std::vector<StartUpTables> read;
  const std::filesystem::path rxCalFile = root.program() / "RXCal.dat";
  const emu::EepromImage image = emu.eeprom();
  Instrument& ins = engine.s.instrument;
  for (const StartUpTables& t : read) {
    if (t.image != image) continue;
    ins.LevelTable1 = t.level1;
    ins.LevelTable2 = t.level2;
    ins.RxDcOffsetCorr = t.rxDcOffsetCorr;
    std::filesystem::create_directories(rxCalFile.parent_path());
    std::ofstream(rxCalFile, std::ios::binary) << t.rxCal;
    return;
  }
  ReadInstrumentCalData(engine, rxCalFile, [](int) {});
  // Kept only when every block came: 2 x 75 level blocks, 77 receiver
  // blocks and the dc byte.
  if (!Settle(emu)) return;
  std::size_t blocks = 0;
  for (const emu::ReceivedCommand& c : emu.transcript()) blocks += c.name == "P";
  if (blocks != 228 || engine.link.NoResponse() || !std::filesystem::is_regular_file(rxCalFile)) return;
  std::ifstream in(rxCalFile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  read.push_back({image, ins.LevelTable1, ins.LevelTable2, ins.RxDcOffsetCorr, std::move(text)});
}

// An action waiting in the event loop. Destroying it (at the end of the
// scope that armed it, also when an assertion left that scope early) takes it
// out of the event loop: a test that failed before its moment came leaves
// nothing that would later run against its destroyed objects in the next
// test of the program.
class PendingAction {
 public:
  PendingAction() = default;
  PendingAction(PendingAction&&) = default;
  PendingAction& operator=(PendingAction&&) = default;
  // Each check is a single shot with this object as its context: Qt drops
  // the shots of a destroyed context.
  QObject* context() const { return context_.get(); }

 private:
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

// Runs `act` from the event loop at the first moment `ready` holds, checked
// each time the program lets events run (a sweep loop does so after every
// point), or every `intervalMs`. A test that must act in the middle of
// something says what "the middle" is instead of guessing a time. The action
// lives as long as the returned object.
[[nodiscard]] inline PendingAction ActWhen(std::function<bool()> ready, std::function<void()> act,
                                           int intervalMs = 0) {
  PendingAction pending;
  QObject* context = pending.context();
  auto check = std::make_shared<std::function<void()>>();
  // The shot holds the check; the check holds itself only weakly.
  std::weak_ptr<std::function<void()>> self = check;
  *check = [self, context, intervalMs, ready = std::move(ready), act = std::move(act)] {
    if (ready()) return act();
    if (auto again = self.lock()) QTimer::singleShot(intervalMs, context, [again] { (*again)(); });
  };
  QTimer::singleShot(intervalMs, context, [check] { (*check)(); });
  return pending;
}

// Passes when no message was shown; else lists them ("title|text" a line), so
// a failed set-up says what went wrong.
inline ::testing::AssertionResult NoMessages(const ScriptedDialogs& dialogs) {
  if (dialogs.log.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult r = ::testing::AssertionFailure();
  r << "messages shown:";
  for (const RecordedMessage& m : dialogs.log) r << "\n  " << StyleName(m.style) << "|" << m.title << "|" << m.text;
  return r;
}

// The program's engine, without windows, with a private data folder on an
// emulator of its own; `Ui` is the front end the test watches the engine
// with. A test that needs a fresh engine per case makes one per case.
template <typename Ui = Frontend>
struct EngineOnEmulator {
  // Connects as start-up does; fails (saying why) if the port is not open or
  // a message was shown.
  ::testing::AssertionResult Connect() {
    EnsureQtApp();
    ConnectAsStartUpDoes(emu, *port, engine, root);
    if (!port->IsOpen()) return ::testing::AssertionFailure() << "the port to the emulator did not open";
    return NoMessages(*dialogs);
  }

  TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<SerialPort> port = MakeSerialPort();
  std::unique_ptr<State> state = std::make_unique<State>();
  SerialLink link{*port, state->link};
  Ui ui;
  DisplayConverter display;
  Engine engine{*state, link, ui, display};
};

// The same as a test fixture, with the transcript started once the set-up
// has settled.
template <typename Ui = Frontend>
class EmulatorFixture : public ::testing::Test, public EngineOnEmulator<Ui> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(this->Connect());
    StartTranscript(this->emu);
  }
  // Sets the plan: `points` from `start` to `stop`.
  void SetPlan(int points, double start, double stop) {
    Settings& set = this->state->settings;
    set.NumPoints = static_cast<std::int16_t>(points);
    set.StartFreq = start;
    set.FreqStep = points > 1 ? (stop - start) / (points - 1) : 0;
  }
  // Everything the program has sent since the transcript was started.
  std::vector<std::string> Transcript(bool full = false) const { return SettledTranscript(this->emu, full); }
};

}  // namespace qv::testing
