// Start-up against the emulator: port search, identity, EEPROM tables,
// "RXCal.dat", the log, and the ways start-up ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <functional>
#include <sstream>

#include "emulator/emulator.h"
#include <QTimer>

#include "graph/graph_records.h"

#include "link/serial_link.h"
#include "link/sweep_table.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/date_time.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tests/state_file_fixtures.h"
#include "tests/stepped_clock.h"

namespace qv {
namespace {

using emu::Emulator;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::vector<std::string> Transcript(const Emulator& e) { return testing::SettledTranscript(e); }

class PortSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    testing::IsolatePorts();
  }
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<SerialPort> port = MakeSerialPort();
  LinkState state;
  SerialLink link{*port, state};
};

TEST_F(PortSearch, FindsTheAnalyserBehindASilentPort) {
  testing::SilentPty silent;
  Emulator emu;
  testing::AssignPort(1, silent.path());
  testing::AssignPort(3, emu.start());
  std::int16_t found = -1;
  const double t0 = NowMs();
  link.OpenComPort(found);
  const double took = NowMs() - t0;
  EXPECT_EQ(found, 3);
  EXPECT_EQ(silent.Drain(), "Q");  // COM1 was probed once
  EXPECT_GE(took, 100);            // and given its 100 ms
  // The model's reply closed by a probe.
  EXPECT_EQ(Transcript(emu), (std::vector<std::string>{"Q", "*IDN?", "Q"}));
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(PortSearch, AWrongModelEndsTheSearch) {
  Emulator wrong;
  emu::Identity id;
  id.model = "ZT40-22-99";
  wrong.setIdentity(id);
  Emulator right;
  testing::AssignPort(1, wrong.start());
  testing::AssignPort(2, right.start());
  std::int16_t found = -1;
  link.OpenComPort(found);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0],
            (RecordedMessage{"msgbox", MsgStyle::Critical, "Instrument ID", "Wrong model instrument", MsgButtons::OK}));
  EXPECT_TRUE(testing::SettledTranscript(right).empty()) << "no further port is tried";
}

// An answer with a byte in front of it is not the answer: the line is
// cleared and the instrument asked again.
TEST_F(PortSearch, AStaleByteBeforeTheReadyAnswerHasTheProbeAskedAgain) {
  Emulator emu;
  testing::AssignPort(1, emu.start());
  port->SetPortNumber(1);
  port->SetSettings(kLineSettings);
  ASSERT_TRUE(port->Open());
  emu.addFault(emu::Fault::staleBeforeReply("Q", {'x'}));
  link.CheckReady();
  EXPECT_FALSE(link.NoResponse());
  EXPECT_EQ(Transcript(emu), (std::vector<std::string>{"Q", "Q"}));
}

TEST_F(PortSearch, AnEmulatorThatGoesAwayIsAnUnansweredProbe) {
  auto emu = std::make_unique<Emulator>();
  testing::AssignPort(1, emu->start());
  port->SetPortNumber(1);
  port->SetSettings(kLineSettings);
  ASSERT_TRUE(port->Open());
  link.CheckReady();
  ASSERT_FALSE(link.NoResponse());
  emu.reset();  // the terminal closes under the open port
  {
    testing::SteppedClock clock;
    clock.Begin();
    link.CheckReady();
    EXPECT_LT(clock.SinceBegin(), 2500);  // in its own steps, not the machine's time
  }
  EXPECT_TRUE(link.NoResponse());
  link.CheckReady();
  EXPECT_TRUE(link.NoResponse());
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    testing::IsolatePorts();
  }
  Form1& Form() {
    Form1& f = forms.form1();
    f.EndProgram = [this] { ended = true; };
    return f;
  }
  // The main window's port opened on `emu`, with the instrument's line settings.
  bool OpenPortOn(Emulator& emu) {
    testing::AssignPort(1, emu.start());
    SerialPort& port = *forms.form1().MSComm1;
    port.SetPortNumber(1);
    port.SetSettings(kLineSettings);
    return port.Open();
  }
  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  bool ended = false;
};

// The EEPROM reads of a start-up, each after its ready probe.
std::vector<std::string> ExpectedTableReads() {
  std::vector<std::string> out;
  auto read = [&](int n, int address) {
    out.push_back("Q");
    out.push_back("P " + std::to_string(n) + " " + std::to_string(address / 256) + " " +
                  std::to_string(address % 256));
  };
  for (int i = 0; i < 75; ++i) read(64, 1024 + 64 * i);
  for (int i = 0; i < 75; ++i) read(64, 5888 + 64 * i);
  for (int i = 0; i < 77; ++i) read(120, 11008 + 120 * i);
  read(1, 20219);
  return out;
}

TEST_F(Startup, ReadsTheTablesWritesTheReceiverFileAndTheLog) {
  Emulator emu;
  emu.writeEeprom(11008, {0, 0, 30});        // receiver record 0: c = 0, w = 30
  emu.writeEeprom(11008 + 3, {255, 1, 0});   // record 1: c = 255, w = 256
  emu.writeEeprom(20218, {77, 128});         // the extra byte, then the dc-offset byte
  testing::AssignPort(2, emu.start());
  Form1& f = Form();
  f.Form_Load();

  EXPECT_EQ(state->link.CommPort, 2);
  EXPECT_EQ(f.StatusBar1->Panel(2), " 2, 115.2 Kb/s");
  EXPECT_EQ(f.StatusBar1->Panel(1), "SN. 417");
  EXPECT_EQ(state->instrument.SerialNumber, 417);
  EXPECT_EQ(state->instrument.FirmwareVersion, "1.2");
  EXPECT_EQ(f.StatusBar1->Panel(6), "Sweep Off");
  EXPECT_EQ(state->instrument.RxDcOffsetCorr, 0.0f);
  EXPECT_TRUE(f.Timer1.Enabled());
  EXPECT_EQ(f.Timer1.Interval(), 10000);
  EXPECT_FALSE(f.Timer2.Enabled());
  EXPECT_FALSE(f.Timer3.Enabled());
  // No "DefCal.cal" yet: the defaults are restored, the tick count with them.
  EXPECT_EQ(state->run.Timer1Ticks, 0);

  const auto all = Transcript(emu);
  const auto reads = ExpectedTableReads();
  ASSERT_GE(all.size(), 3 + reads.size());
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), (std::vector<std::string>{"Q", "*IDN?", "Q"}));
  EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.begin() + 3 + static_cast<long>(reads.size())), reads);
  const std::vector<std::string> tail(all.begin() + 3 + static_cast<long>(reads.size()), all.end());
  // The last table block's closing probe; the periodic job, the identity
  // reads, then averaging off as the option selects it, each reply closed by
  // a probe before the next exchange's own.
  const std::vector<std::string> expectedTail = {"Q", "Q", "W 22 127 226 [22]", "Q", "C", "Q", "Q", "T", "Q",
                                                 "Q", "P 4 0 10", "Q", "Q", "V", "Q", "Q", "Y8 1"};
  EXPECT_EQ(tail, expectedTail);

  const auto rx = ReadWholeFile(root.program() / "RXCal.dat");
  ASSERT_TRUE(rx);
  const auto lines = Lines(*rx);
  ASSERT_EQ(lines.size(), 6141u);
  EXPECT_EQ(lines[0], " 3 \r");
  EXPECT_EQ(lines[1], "-18 \r");
  EXPECT_EQ(lines[2], " 25.6 \r");
  EXPECT_EQ(lines[3], "-14 \r");
  EXPECT_EQ(lines[6140], " 77 \r");

  const auto log = ReadWholeFile(root.program() / "0417-log.txt");
  ASSERT_TRUE(log);
  ASSERT_EQ(log->rfind(" \r\nSystem Started: ", 0), 0u) << *log;
  const std::string entry = log->substr(3);
  // "System Started: Temp 25.0 degC.  " and the date, then blanks to the next
  // 14-column stop (column 57 after a ten-character date), where the time starts.
  const std::string head = "System Started: " + f.StatusBar1->Panel(5) + ".  " + TodayText();
  EXPECT_EQ(entry.rfind(head, 0), 0u) << entry;
  EXPECT_EQ(entry.find_first_not_of(' ', head.size()), (head.size() / 14 + 1) * 14) << entry;
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{{"msgbox", MsgStyle::Information, "VNA Initialisation",
                                                          "Last Cal Not Found", MsgButtons::OK}}));
}

// The serial number is four digits and the version digit, point, digit: a
// reply with a byte that is not the instrument's, or of another form, reads
// as no answer (0, "0.0"), never as another number.
TEST_F(Startup, AConfusedIdentityReplyReadsAsNoAnswer) {
  struct Case {
    const char* name;
    std::function<void(Emulator&)> fault;
    std::int16_t serial;
    const char* version;
  };
  const Case cases[] = {
      {"clean", [](Emulator&) {}, 417, "1.2"},
      {"a byte behind the serial number", [](Emulator& e) { e.addFault(emu::Fault::strayInReply("P", 4, {'7'})); }, 0,
       "1.2"},
      {"a byte inside the serial number", [](Emulator& e) { e.addFault(emu::Fault::strayInReply("P", 2, {0x00})); },
       0, "1.2"},
      {"a byte in front of the serial number", [](Emulator& e) { e.addFault(emu::Fault::staleBeforeReply("P", {'1'})); },
       0, "1.2"},
      {"a byte behind the version", [](Emulator& e) { e.addFault(emu::Fault::strayInReply("V", 3, {'3'})); }, 417,
       "0.0"},
      {"a byte inside the version", [](Emulator& e) { e.addFault(emu::Fault::strayInReply("V", 1, {0xFF})); }, 417,
       "0.0"},
      {"a version of another form",
       [](Emulator& e) {
         emu::Identity id;
         id.firmware = "12 ";
         e.setIdentity(id, false);
       },
       417, "0.0"},
      {"a serial number of another form",
       [](Emulator& e) {
         emu::Identity id;
         id.serial = "4x17";
         e.setIdentity(id);
       },
       0, "1.2"},
  };
  Form1& f = Form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emulator emu;
    ASSERT_TRUE(OpenPortOn(emu));
    c.fault(emu);
    std::int16_t serial = -1;
    std::string version;
    f.ReadSerialNumber(serial);
    f.ReadFirmwareVersion(version);
    EXPECT_EQ(serial, c.serial);
    EXPECT_EQ(version, c.version);
    // The next read is right again.
    emu.clearFaults();
    emu.setIdentity({});
    f.ReadSerialNumber(serial);
    f.ReadFirmwareVersion(version);
    EXPECT_EQ(serial, 417);
    EXPECT_EQ(version, "1.2");
    f.MSComm1->Close();
  }
  EXPECT_TRUE(dialogs->log.empty());
}

// The version read fails at each of its steps: the probe unanswered (no "V"
// goes out), the version unanswered or cut short. Each reads as no version,
// "0.0" (a firmware that cannot abort a sweep), with no box; the next read is
// right again.
TEST_F(Startup, AFailedVersionReadReadsAsNoVersion) {
  struct Case {
    const char* name;
    emu::Fault fault;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"the probe unanswered", emu::Fault::noReply("Q", 1), {"Q"}},
      {"the version unanswered", emu::Fault::noReply("V", 1), {"Q", "V"}},
      {"the version cut short", emu::Fault::shortReply("V", 2, 1), {"Q", "V"}},
  };
  Form1& f = Form();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Emulator emu;
    ASSERT_TRUE(OpenPortOn(emu));
    emu.addFault(c.fault);
    std::string version = "1.2";
    f.ReadFirmwareVersion(version);
    EXPECT_EQ(version, "0.0");
    std::vector<std::string> sent = Transcript(emu);
    sent.resize(std::min(sent.size(), c.sent.size() + 1));  // what the read sent, and nothing after it
    EXPECT_EQ(sent, c.sent);
    emu.clearFaults();
    f.ReadFirmwareVersion(version);
    EXPECT_EQ(version, "1.2");
    f.MSComm1->Close();
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(Startup, NoInstrumentLeavesTheWindowWithDefaults) {
  dialogs->msgAnswers = {MsgResult::Retry, MsgResult::Cancel};
  Form1& f = Form();
  f.Form_Load();
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[0],
            (RecordedMessage{"msgbox", MsgStyle::None, "Quorlink",
                             "No instrument detected. Check instrument connection and power. If using a USB "
                             "adaptor ensure a valid COM port has been assigned (1 to 16)",
                             MsgButtons::RetryCancel}));
  EXPECT_EQ(f.StatusBar1->Panel(2), "No Instrument!");
  EXPECT_EQ(state->link.CommPort, 0);
  EXPECT_FALSE(f.Timer1.Enabled());
  EXPECT_EQ(state->settings.NumPoints, 101);
  EXPECT_FALSE(std::filesystem::exists(root.program()));
}

TEST_F(Startup, AFailedReceiverReadKeepsTheOldFile) {
  std::filesystem::create_directories(root.program());
  const auto file = root.program() / "RXCal.dat";
  ReplaceFileAtomically(file, "old\r\n");
  Emulator emu;
  testing::AssignPort(1, emu.start());
  // The 30th receiver block comes back one byte short.
  int seen = 0;
  emu.setCommandObserver([&](const emu::ReceivedCommand& c) {
    if (c.name == "P" && !c.args.empty() && c.args[0] == 120 && ++seen == 29) {
      emu.addFault(emu::Fault::shortReply("P", 119, 1));
    }
  });
  Form1& f = Form();
  f.Form_Load();
  EXPECT_EQ(ReadWholeFile(file), std::optional<std::string>("old\r\n"));
  ASSERT_FALSE(dialogs->log.empty());
  EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", MsgStyle::Critical, "Read RX Cal Data",
                                              "Link Error. Re-start Program.", MsgButtons::OK}));
  // The level tables were read before the failure.
  EXPECT_NE(state->instrument.LevelTable2(149, 31), 0);
}

TEST_F(Startup, ExitSavesTheStateAndLogsTheShutdown) {
  Emulator emu;
  testing::AssignPort(1, emu.start());
  Form1& f = Form();
  f.Form_Load();
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::No};
  f.Exit->trigger();  // answered No: nothing happens, Timer1 runs again
  EXPECT_FALSE(ended);
  EXPECT_TRUE(f.Timer1.Enabled());
  dialogs->msgAnswers = {MsgResult::Yes};
  f.Exit->trigger();
  EXPECT_TRUE(ended);
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[1],
            (RecordedMessage{"msgbox", MsgStyle::None, "Quorlink Exit", "Close Program and Exit?", MsgButtons::YesNo}));
  EXPECT_TRUE(std::filesystem::exists(root.program() / "DefCal.cal"));
  const auto log = ReadWholeFile(root.program() / "0417-log.txt");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("\r\nShut down. Temp "), std::string::npos) << *log;

  // A state that cannot be saved is reported; there is nothing else to lose.
  ended = false;
  std::filesystem::remove_all(root.program());
  setenv("QUORVIEW_ROOT", "/proc/qv-no-such-root", 1);
  dialogs->log.clear();
  f.ShutDown();
  EXPECT_TRUE(ended);
  ASSERT_FALSE(dialogs->log.empty());
  EXPECT_EQ(dialogs->log[0].title, "Quorlink Exit");
  EXPECT_NE(dialogs->log[0].text.find("could not be saved"), std::string::npos);
}

TEST_F(Startup, AFolderThatCannotBeMadeIsReportedOnceAndStartUpGoesOn) {
  setenv("QUORVIEW_ROOT", "/proc/qv-no-such-root", 1);
  Emulator emu;
  testing::AssignPort(1, emu.start());
  Form1& f = Form();
  f.Form_Load();
  int folder = 0;
  for (const auto& m : dialogs->log)
    if (m.text.rfind("Cannot create the folder", 0) == 0) ++folder;
  EXPECT_EQ(folder, 1);
  EXPECT_EQ(f.StatusBar1->Panel(1), "SN. 417");
  EXPECT_EQ(f.StatusBar1->Panel(6), "Sweep Off");
}

// Re-Start during a sweep: the loop ends the sweep as the firmware allows
// (aborted with "O", or run to its end), nothing else reaches the instrument
// while it streams, and start-up runs once the loop has returned.
TEST_F(Startup, ReStartDuringASweepWaitsForTheLoopToReturn) {
  for (const char* firmware : {"1.2", "1.0"}) {
    SCOPED_TRACE(std::string("firmware ") + firmware);
    ProgramForms fresh{*state};
    Form1& f = fresh.form1();
    f.EndProgram = [] {};
    dialogs->msgAnswers.clear();
    dialogs->log.clear();
    Emulator emu;
    emu::Identity identity;
    identity.firmware = firmware;
    emu.setIdentity(identity);
    testing::AssignPort(1, emu.start());
    f.Form_Load();
    // The version the loop goes by, whatever a busy machine made of start-up's
    // 100 ms read of it.
    state->instrument.FirmwareVersion = firmware;
    state->cal.CalPresent = state->cal.Cal12TermOn = kTrue;
    // A sweep of seconds on the line, asked to re-start once its data flows.
    state->settings.NumPoints = 1024;
    state->settings.FreqStep = 2.997e9 / 1023;
    LoadFreqSweep(f.engine());
    emu.setPacing(emu::Pacing{true, false});
    testing::StartTranscript(emu);
    dialogs->msgAnswers.clear();
    state->run.PointsDoneAll = 0;
    // Yes to re-start, OK once the instrument was reset; then whatever start-up asks.
    const auto sweeping = [&] { return IsSet(state->run.SweepOn) && state->run.PointsDoneAll >= 1; };
    const testing::PendingAction restart = testing::ActWhen(sweeping, [&] {
      dialogs->msgAnswers = {MsgResult::Yes, MsgResult::OK};
      f.ReStart->trigger();
      EXPECT_TRUE(f.RestartRequested) << "start-up does not run inside the sweep loop";
    });
    f.StartMeasurement->Press();
    EXPECT_FALSE(f.RestartRequested);
    ASSERT_TRUE(testing::Settle(emu));
    std::vector<std::string> names;
    for (const auto& c : emu.transcript()) {
      names.push_back(c.name);
      if (c.duringSweep) {
        EXPECT_EQ(c.name, "O") << "sent while the sweep streamed: " << c.text(true);
      }
    }
    const auto abort = std::find(names.begin(), names.end(), "O");
    const auto search = std::find(names.begin(), names.end(), "*IDN?");
    ASSERT_NE(search, names.end()) << emu.transcriptText();
    if (std::string(firmware) == "1.0") {
      EXPECT_EQ(abort, names.end()) << "this firmware cannot abort";
    } else {
      ASSERT_NE(abort, names.end());
      EXPECT_LT(abort, search) << "the sweep ended before the port search began";
    }
    EXPECT_EQ(f.StatusBar1->Panel(1), "SN. 417");
    for (const auto& m : dialogs->log) EXPECT_NE(m.title, "Measure All") << m.text << ": the sweep was broken";
  }
}

// A level-table read that goes unanswered or comes back short ends the
// EEPROM reads at once with its message; start-up goes on with what was read
// and keeps the receiver file it had.
TEST_F(Startup, ALevelTableFailureStopsTheReadsAndStartUpGoesOn) {
  struct Case {
    const char* name;
    int armAfter;  // level-table blocks answered before the fault applies
    bool silentProbe;
    const char* text;
  };
  const Case cases[] = {
      {"short first block", 0, false, "Link Error. Re-start Program."},
      {"short block of the second table", 105, false, "Link Error. Re-start Program."},
      {"unanswered probe", 10, true, "No Response. Re-start Program."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(root.program());
    const auto file = root.program() / "RXCal.dat";
    ReplaceFileAtomically(file, "old\r\n");
    ProgramForms fresh{*state};
    Form1& f = fresh.form1();
    f.EndProgram = [] {};
    dialogs->log.clear();
    Emulator emu;
    testing::AssignPort(1, emu.start());
    auto arm = [&] {
      emu.addFault(c.silentProbe ? emu::Fault::noReply("Q", 1) : emu::Fault::shortReply("P", 63, 1));
    };
    int blocks = 0;
    if (c.armAfter == 0) arm();
    emu.setCommandObserver([&](const emu::ReceivedCommand& cmd) {
      if (cmd.name == "P" && !cmd.args.empty() && cmd.args[0] == 64 && ++blocks == c.armAfter) arm();
    });
    f.Form_Load();
    emu.setCommandObserver(nullptr);
    EXPECT_EQ(dialogs->log.empty() ? RecordedMessage{} : dialogs->log[0],
              (RecordedMessage{"msgbox", MsgStyle::Critical, "Set Synth Level", c.text, MsgButtons::OK}));
    int tableReads = 0;
    for (const auto& cmd : emu.transcript()) tableReads += cmd.name == "P" && !cmd.args.empty() && cmd.args[0] != 4;
    EXPECT_EQ(tableReads, c.silentProbe ? c.armAfter : c.armAfter + 1) << "no read after the failure";
    EXPECT_EQ(ReadWholeFile(file), std::optional<std::string>("old\r\n"));
    if (c.armAfter > 75) {
      EXPECT_NE(state->instrument.LevelTable1(149, 31), 0);
    }
    EXPECT_EQ(f.StatusBar1->Panel(1), "SN. 417");
  }
}

// Re-Start answered Yes and OK while no sweep runs: the start-up runs again
// at once, from the search for the instrument, and the calibration held
// before is gone; the instrument log gets a second start-up entry.
TEST_F(Startup, ReStartAnsweredOkWhileIdleRunsTheStartUpAgain) {
  Emulator emu;
  testing::AssignPort(1, emu.start());
  Form1& f = Form();
  f.Form_Load();
  ASSERT_EQ(state->link.CommPort, 1);
  state->cal.CalPresent = state->cal.CalS11On = kTrue;
  f.Timer2.SetEnabled(true);
  testing::StartTranscript(emu);
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes, MsgResult::OK};
  f.ReStart->trigger();
  std::vector<std::string> shown;
  for (const RecordedMessage& m : dialogs->log) shown.push_back(m.title + "|" + m.text);
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "Re-Start Program|This will re-start the program and any Cal data will be lost. Continue?",
                       "Re-Start Program|Reset VNA (press red button on rear panel). Click OK when Ready",
                       "VNA Initialisation|Last Cal Not Found"}));
  std::vector<std::string> sent = Transcript(emu);
  sent.resize(std::min<std::size_t>(sent.size(), 3));
  EXPECT_EQ(sent, (std::vector<std::string>{"Q", "*IDN?", "Q"}));
  EXPECT_EQ(state->link.CommPort, 1);
  EXPECT_EQ(state->instrument.SerialNumber, 417);
  EXPECT_FALSE(IsSet(state->cal.CalS11On));
  EXPECT_TRUE(IsSet(state->run.SweepIdle));
  EXPECT_TRUE(f.Timer1.Enabled());
  EXPECT_FALSE(f.Timer2.Enabled());
  EXPECT_FALSE(ended);
  const auto log = ReadWholeFile(root.program() / "0417-log.txt");
  ASSERT_TRUE(log);
  std::size_t starts = 0;
  for (std::size_t at = 0; (at = log->find("System Started: ", at)) != std::string::npos; ++at) ++starts;
  EXPECT_EQ(starts, 2u);
}

// Re-Start answered No changes nothing; answered Yes then Cancel runs the
// timers again without searching; the close box ends the program without
// saving or logging.
TEST_F(Startup, ReStartDeclinedAndTheCloseBoxLeaveTheInstrumentAlone) {
  Emulator emu;
  testing::AssignPort(1, emu.start());
  Form1& f = Form();
  f.Form_Load();
  const auto logBefore = ReadWholeFile(root.program() / "0417-log.txt");
  ASSERT_TRUE(logBefore);
  struct Case {
    std::vector<MsgResult> answers;
    std::size_t questions;
    bool timer2;
  };
  const Case cases[] = {{{MsgResult::No}, 1, false}, {{MsgResult::Yes, MsgResult::Cancel}, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.questions);
    f.Timer1.SetEnabled(true);
    f.Timer2.SetEnabled(false);
    testing::StartTranscript(emu);
    dialogs->log.clear();
    dialogs->msgAnswers.assign(c.answers.begin(), c.answers.end());
    f.ReStart->trigger();
    ASSERT_EQ(dialogs->log.size(), c.questions);
    EXPECT_EQ(dialogs->log[0], (RecordedMessage{"msgbox", MsgStyle::None, "Re-Start Program",
                                                "This will re-start the program and any Cal data will be lost. "
                                                "Continue?",
                                                MsgButtons::YesNo}));
    if (c.questions == 2) {
      EXPECT_EQ(dialogs->log[1], (RecordedMessage{"msgbox", MsgStyle::None, "Re-Start Program",
                                                  "Reset VNA (press red button on rear panel). Click OK when Ready",
                                                  MsgButtons::OKCancel}));
    }
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ(f.Timer2.Enabled(), c.timer2);
    EXPECT_TRUE(Transcript(emu).empty());
    EXPECT_FALSE(ended);
  }

  dialogs->log.clear();
  f.close();
  EXPECT_TRUE(ended);
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_FALSE(std::filesystem::exists(root.program() / "DefCal.cal"));
  EXPECT_EQ(ReadWholeFile(root.program() / "0417-log.txt"), logBefore);
}


// Whichever way start-up ended, the state the program writes (at Exit, or
// with Save Cal where Exit writes none) must be taken by the next start as it
// was written: no message, and written again it is the same file.
TEST_F(Startup, TheStateFileOfEveryStartUpPathReadsBack) {
  struct Case {
    const char* name;
    // Puts what the start-up meets on the ports; empty: no instrument.
    std::function<void(Emulator&)> plug;
    bool keepSavedState;  // the state saved by the case before is there
    bool exitSaves;       // else Exit writes no file and Save Cal writes the state
  };
  const Case cases[] = {
      {"no instrument, search cancelled", nullptr, false, false},
      {"instrument failed to respond",
       [](Emulator& e) { e.writeEeprom(10, {'x', 'x', 'x', 'x'}); },  // no serial number
       false, false},
      {"first start, no saved state", [](Emulator&) {}, false, true},
      {"start with the saved state", [](Emulator&) {}, true, true},
  };
  const std::filesystem::path file = root.program() / "DefCal.cal";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.keepSavedState) std::filesystem::remove(file);
    Emulator emu;
    testing::IsolatePorts();
    if (c.plug) {
      c.plug(emu);
      testing::AssignPort(1, emu.start());
    }
    std::string written;
    {
      auto state = std::make_unique<State>();
      ProgramForms program{*state};
      Form1& f = program.form1();
      f.EndProgram = [] {};
      dialogs->msgAnswers.clear();  // Cancel, where it is offered
      f.Form_Load();
      if (!c.exitSaves) {
        std::filesystem::create_directories(root.program());  // Save Cal works in the program folder
        dialogs->textAnswers = {"session.cal"};
        f.SaveCal_Click();
      }
      dialogs->msgAnswers = {MsgResult::Yes};
      f.Exit->trigger();
      EXPECT_EQ(std::filesystem::exists(file), c.exitSaves);
      const std::optional<std::string> saved = ReadWholeFile(c.exitSaves ? file : root.program() / "session.cal");
      ASSERT_TRUE(saved);
      written = *saved;
    }
    auto state = std::make_unique<State>();
    ProgramForms next{*state};
    next.form1().SetDefaults();
    // No instrument here: with a sweep marked as running, the averaging
    // options the reader selects only flag their request.
    state->run.SweepIdle = kFalse;
    dialogs->log.clear();
    ReadCalFile(next, written);
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    EXPECT_EQ(WriteCalFile(next), written);
  }
}

// A session whose start-up ended before the saved state was loaded (no
// instrument, or one that did not respond) must not replace that state at
// Exit; an instrument that answers later gets the rest of the start-up from
// the periodic job, with the saved state, and Exit then saves as always. In
// every case the next start with the instrument comes up with the saved
// calibration, plan and graphs, and no log is written for serial number 0.
TEST_F(Startup, ASavedCalibrationSurvivesASessionStartedWithoutTheInstrument) {
  enum class Session {
    Cancelled,       // no instrument: the search is cancelled
    NoSerialNumber,  // found, but its serial number never reads
    AnswersLater,    // the serial-number read goes unanswered once; the line stays open
    ReLinked,        // as AnswersLater, then unplugged and back: the job re-links it
    WithInstrument,  // an ordinary start
  };
  struct Case {
    const char* name;
    bool savedFile;  // the calibrated state file is there at the start
    Session session;
    // What the next start with the instrument shows.
    int points;
    const char* layout;
    bool twelveTerm;
    bool lastCalNotFound;
  };
  const Case cases[] = {
      {"calibrated file, no instrument, Cancel, Exit", true, Session::Cancelled, 2, "all", true, false},
      {"calibrated file, instrument not responding, Exit", true, Session::NoSerialNumber, 2, "all", true, false},
      {"calibrated file, instrument answering later, sweep, Exit", true, Session::AnswersLater, 2, "all", true,
       false},
      {"calibrated file, instrument re-linked later, sweep, Exit", true, Session::ReLinked, 2, "all", true, false},
      {"first start, no instrument, Cancel, Exit", false, Session::Cancelled, 101, "one", false, true},
      {"first start with the instrument, Exit", false, Session::WithInstrument, 101, "one", false, false},
  };
  const std::filesystem::path file = root.program() / "DefCal.cal";
  const std::string calibrated = testing::StateFixture("current.cal");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(root.program());
    if (c.savedFile) {
      std::filesystem::create_directories(root.program());
      ASSERT_TRUE(ReplaceFileAtomically(file, calibrated));
    }
    testing::IsolatePorts();
    {
      Emulator emu;
      if (c.session == Session::NoSerialNumber) emu.writeEeprom(10, {'x', 'x', 'x', 'x'});
      const bool late = c.session == Session::AnswersLater || c.session == Session::ReLinked;
      if (late) {
        // The periodic job's temperature read comes just before the identity
        // reads: from there the serial number's read goes unanswered once.
        emu.setCommandObserver([&emu, armed = false](const emu::ReceivedCommand& cmd) mutable {
          if (armed || cmd.name != "T") return;
          armed = true;
          emu.addFault(emu::Fault::noReply("P", 1));
        });
      }
      if (c.session != Session::Cancelled) testing::AssignPort(1, emu.start());
      auto state = std::make_unique<State>();
      ProgramForms program{*state};
      Form1& f = program.form1();
      bool ended = false;
      f.EndProgram = [&ended] { ended = true; };
      dialogs->msgAnswers.clear();  // Cancel, where it is offered
      f.Form_Load();
      emu.setCommandObserver(nullptr);
      if (late) {
        ASSERT_EQ(state->instrument.SerialNumber, 0);
        ASSERT_EQ(f.StatusBar1->Panel(2), "No Instrument!");
        if (c.session == Session::ReLinked) {
          emu.stop();
          emu.start();  // the same path
        }
        // The periodic job, run as its timer runs it, until it has heard the
        // instrument (one run meets the vanished port).
        for (int run = 0; run < 3 && state->link.CommPort == 0; ++run) f.Timer1_Timer();
        EXPECT_EQ(state->link.CommPort, 1);
        EXPECT_EQ(f.StatusBar1->Panel(2), " 1, 115.2 Kb/s");
        EXPECT_EQ(f.StatusBar1->Panel(1), "SN. 417");
        EXPECT_EQ(state->settings.NumPoints, 2) << "the saved state is loaded";
        // A sweep, and Exit once it is under way: the shutdown follows the sweep.
        const testing::PendingAction exit = testing::ActWhen(
            [&] { return IsSet(state->run.SweepOn) && state->run.PointsDoneAll >= 1; },
            [&] {
              dialogs->msgAnswers = {MsgResult::Yes};
              f.Exit->trigger();
            });
        state->run.PointsDoneAll = 0;
        f.StartMeasurement->Press();
        EXPECT_GE(state->run.PointsDoneAll, 1) << "no sweep";
      }
      if (!ended) {
        dialogs->msgAnswers = {MsgResult::Yes};
        f.Exit->trigger();
      }
      EXPECT_TRUE(ended);
      if (c.savedFile && !late) {
        EXPECT_TRUE(ReadWholeFile(file) == calibrated) << "the saved file is left as it was";
      }
      EXPECT_FALSE(std::filesystem::exists(root.program() / "0000-log.txt"));
      const std::optional<std::string> log = ReadWholeFile(root.program() / "0417-log.txt");
      EXPECT_EQ(log && log->find("Shut down. ") != std::string::npos, c.session != Session::Cancelled &&
                                                                         c.session != Session::NoSerialNumber);
    }

    // The next start, with the instrument.
    Emulator emu;
    testing::IsolatePorts();
    testing::AssignPort(1, emu.start());
    auto state = std::make_unique<State>();
    ProgramForms next{*state};
    Form1& f = next.form1();
    f.EndProgram = [] {};
    dialogs->msgAnswers.clear();
    dialogs->log.clear();
    f.Form_Load();
    std::vector<RecordedMessage> expected;
    if (c.lastCalNotFound) {
      expected.push_back({"msgbox", MsgStyle::Information, "VNA Initialisation", "Last Cal Not Found", MsgButtons::OK});
    }
    EXPECT_EQ(dialogs->log, expected);
    EXPECT_EQ(state->settings.NumPoints, c.points);
    EXPECT_EQ(IsSet(state->cal.Cal12TermOn), c.twelveTerm);
    EXPECT_EQ(f.StatusBar1->Panel(3).rfind(c.twelveTerm ? "12 Term Cal" : "UNCAL", 0), 0u) << f.StatusBar1->Panel(3);
    EXPECT_EQ(state->display.ChannelLayout, c.layout);
    EXPECT_TRUE(IsSet(next.graph().DataTracesPlotted)) << "the graphs show";
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The EEPROM reads of start-up, one block after another. A stray byte near
// the end of a block whose last bytes come 2 to 40 ms late completes the
// block's count with the stray byte in it. The block is believed only once
// the instrument's next answer came alone (the next block's probe, or after
// the last block a closing probe): the reads end with the path's message,
// and nothing of that block is stored, also when it is the last of a table
// or of the receiver file.
class StartUpTableReads : public testing::EmulatorFixture<> {};

TEST_F(StartUpTableReads, AStrayByteBeforeALateTailStoresNothingOfItsBlock) {
  struct Case {
    const char* name;
    int block;  // 1-75 first level table, 76-150 second, 151-227 receiver records, 228 dc
    std::size_t fromEnd;  // the stray bytes go in this many bytes before the block's end
    std::vector<std::uint8_t> bytes;
    double lateMs;  // the block's last bytes.size() bytes come this late
    const char* title;  // of the block's "Link Error. Re-start Program."
  };
  const Case cases[] = {
      {"inside the first level table", 10, 2, {0x00}, 16, "Set Synth Level"},
      {"last of the first level table", 75, 3, {0x00, 0x52, 0x10}, 5, "Set Synth Level"},
      {"inside the receiver records", 180, 3, {0xFF, 0x52, 0x00}, 40, "Read RX Cal Data"},
      // The dc read's probe finds it, before the file is written.
      {"last receiver record", 227, 3, {0xFF}, 2, "Read RX Cal Data"},
      {"dc correction", 228, 1, {0x00}, 16, "Read RX dc Off Corr"},
  };
  const auto kept = std::make_unique<Instrument>(state->instrument);
  const Instrument& truth = *kept;
  const auto rxFile = root.program() / "RXCal.dat";
  const std::optional<std::string> wholeFile = ReadWholeFile(rxFile);
  ASSERT_TRUE(wholeFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instrument& ins = state->instrument;
    constexpr double kMark = -1000;
    for (int i = 1; i <= 149; ++i)
      for (int j = 0; j <= 31; ++j) ins.LevelTable1(i, j) = ins.LevelTable2(i, j) = kMark;
    ins.RxDcOffsetCorr = kMark;
    ASSERT_TRUE(ReplaceFileAtomically(rxFile, "old\r\n"));
    int blocks = 0;
    const auto arm = [&] {
      const std::size_t length = c.block <= 150 ? 64 : c.block <= 227 ? 120 : 1;
      emu.addFault(emu::Fault::strayInReply("P", length - c.fromEnd, c.bytes));
      emu.addFault(emu::Fault::pausedReply("P", length - c.bytes.size(), c.lateMs, 1));
    };
    emu.setCommandObserver([&](const emu::ReceivedCommand& cmd) {
      if (cmd.name == "P" && ++blocks == c.block - 1) arm();
    });
    dialogs->log.clear();
    ReadInstrumentCalData(engine, rxFile, [](int) {});
    ASSERT_TRUE(testing::Settle(emu));
    emu.setCommandObserver(nullptr);
    emu.clearFaults();
    ASSERT_EQ(dialogs->log.size(), 1u);
    EXPECT_EQ(dialogs->log[0].style, MsgStyle::Critical);
    // Bytes beyond the count, whether they came with the block or in front
    // of the next probe's answer, make it a block of the wrong length.
    EXPECT_EQ(dialogs->log[0].title + "|" + dialogs->log[0].text,
              std::string(c.title) + "|Link Error. Re-start Program.");
    EXPECT_EQ(blocks, c.block) << "no read after the failure";
    // Every level-table row of the blocks before it, and nothing of it.
    for (int b = 1; b <= std::min(c.block, 151) - 1; ++b) {
      const bool second = b > 75;
      const int i = 2 * (second ? b - 75 : b) - 1;
      const auto& table = second ? ins.LevelTable2 : ins.LevelTable1;
      const auto& want = second ? truth.LevelTable2 : truth.LevelTable1;
      for (int j = 0; j <= 31; ++j) ASSERT_EQ(table(i, j), want(i, j)) << "block " << b << ", cell " << i << "," << j;
    }
    if (c.block <= 150) {
      const bool second = c.block > 75;
      const int i = 2 * (second ? c.block - 75 : c.block) - 1;
      const auto& table = second ? ins.LevelTable2 : ins.LevelTable1;
      for (int j = 0; j <= 31; ++j) ASSERT_EQ(table(i, j), kMark) << "cell " << i << "," << j;
    }
    EXPECT_EQ(ReadWholeFile(rxFile), c.block == 228 ? wholeFile : std::optional<std::string>("old\r\n"))
        << "the file is written only whole";
    EXPECT_EQ(ins.RxDcOffsetCorr, kMark);
    // The line is left idle: the next read is whole.
    dialogs->log.clear();
    ReadInstrumentCalData(engine, rxFile, [](int) {});
    EXPECT_TRUE(testing::NoMessages(*dialogs));
    EXPECT_EQ(ins.LevelTable1(149, 31), truth.LevelTable1(149, 31));
    EXPECT_EQ(ins.LevelTable2(149, 31), truth.LevelTable2(149, 31));
    EXPECT_EQ(ins.RxDcOffsetCorr, truth.RxDcOffsetCorr);
  }
}

}  // namespace
}  // namespace qv
