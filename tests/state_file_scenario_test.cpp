// The state-file commands against the emulator: the default file at
// start-up and exit, Load Cal and Save Cal with their dialogs, guards and
// failures, and what a load sends to the instrument.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "emulator/emulator.h"
#include "graph/graph_records.h"
#include "graph/markers_window.h"
#include "link/serial_link.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file.h"
#include "mainwindow/state_file_commands.h"
#include "platform/atomic_file.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tests/state_file_fixtures.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using emu::Emulator;

const char kFilter[] = "All Files (*.*)|*.*|cal_files(*.cal)|*.cal|";

RecordedMessage Box(MsgStyle style, const std::string& title, const std::string& text) {
  return {"msgbox", style, title, text, MsgButtons::OK};
}
RecordedMessage Dialog(const char* kind, const char* title) {
  return {kind, MsgStyle::None, title, kFilter, MsgButtons::OKCancel};
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program idle after start-up, its serial port on the emulator.
class StateFileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    testing::IsolatePorts();
    testing::AssignPort(1, emu.start());
    ApplyDefaults(*state);
    state->link.CommPort = 1;
    Form1& f = forms.form1();
    f.MSComm1->SetPortNumber(1);
    f.MSComm1->SetSettings(kLineSettings);
    f.EndProgram = [] {};
  }
  fs::path Folder() const { return root.program(); }
  void PutFile(const std::string& name, const std::string& bytes) {
    fs::create_directories(Folder());
    ASSERT_TRUE(ReplaceFileAtomically(Folder() / name, bytes));
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> out;
    EXPECT_TRUE(testing::Settle(emu));
    for (const auto& c : emu.transcript()) out.push_back(c.name);
    return out;
  }
  static bool Has(const std::vector<std::string>& v, const std::string& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
  }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(StateFileCommands, MissingDefaultFileGivesLastCalNotFoundAndTheDefaults) {
  state->settings.NumPoints = 201;
  state->display.ChannelLayout = "all";
  state->display.ActiveChannel = 3;
  state->display.Channels[3].IsActive = kTrue;
  state->kit.Kit2Name = "old kit";

  LoadDefaultCal(forms);

  EXPECT_EQ(dialogs->log,
            std::vector<RecordedMessage>{Box(MsgStyle::Information, "VNA Initialisation", "Last Cal Not Found")});
  EXPECT_EQ(state->settings.NumPoints, 101);
  EXPECT_EQ(state->display.ChannelLayout, "one");
  EXPECT_EQ(state->display.ActiveChannel, 1);
  EXPECT_TRUE(IsSet(state->display.Channels[1].IsActive));
  EXPECT_FALSE(IsSet(state->display.Channels[3].IsActive));
  // The defaults are shown in the kit windows.
  CalKitForm& kit = forms.calKitForm();
  EXPECT_EQ(kit.Text3->Text(), "Default");
  EXPECT_TRUE(kit.Option2->Value());
  EXPECT_TRUE(kit.Option3->Value());
  EXPECT_EQ(kit.Text9->Text(), "2.5E-15");
  EXPECT_EQ(forms.calibration().Text5->Text(), "Default");
}

TEST_F(StateFileCommands, DefaultFileLoadsAndTheInstrumentFollows) {
  const std::string file = testing::StateFixture("current.cal");
  const int kSweepLoaded = 25;
  struct Case {
    const char* sweepLoaded;
    bool planSent;
  };
  for (const Case c : {Case{"#FALSE#", false}, Case{"#TRUE#", true}}) {
    SCOPED_TRACE(c.sweepLoaded);
    dialogs->log.clear();
    testing::StartTranscript(emu);
    PutFile("DefCal.cal", testing::WithLine(file, kSweepLoaded, c.sweepLoaded));
    LoadDefaultCal(forms);

    EXPECT_TRUE(dialogs->log.empty());
    const auto commands = Commands();
    EXPECT_EQ(Has(commands, "W"), c.planSent);
    EXPECT_TRUE(Has(commands, "Y8"));  // the loaded averaging count
    EXPECT_EQ(emu.state().averages, 4);
    if (c.planSent) {
      EXPECT_EQ(emu.state().numPoints, 2);
    }
    Form1& f = forms.form1();
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ(f.StatusBar1->Panel(7), "2997.0000 MHz");
    EXPECT_EQ(f.StatusBar1->Panel(4), "P1 Level: -10dBm");
    EXPECT_EQ(f.StatusBar1->Panel(3), "12 Term Cal?");
    EXPECT_TRUE(forms.calibration().Option5->Value());
  }
}

TEST_F(StateFileCommands, SaveDefaultCalCreatesTheFolderAndNeverWritesHalfAFile) {
  ASSERT_FALSE(fs::exists(Folder()));
  ASSERT_TRUE(SaveDefaultCal(forms));
  const std::string saved = ReadWholeFile(Folder() / "DefCal.cal").value_or("");
  EXPECT_EQ(saved, WriteCalFile(forms));

  // A state the file cannot hold is not written at all.
  state->settings.NumPoints = 1025;
  EXPECT_FALSE(SaveDefaultCal(forms));
  EXPECT_EQ(ReadWholeFile(Folder() / "DefCal.cal"), saved);
  EXPECT_EQ(Names(Folder()), std::vector<std::string>{"DefCal.cal"});
}

TEST_F(StateFileCommands, LoadCalIsRefusedWhileSweeping) {
  const struct {
    Flag idle, on;
  } cases[] = {{kFalse, kFalse}, {kTrue, kTrue}, {kFalse, kTrue}};
  PutFile("user.cal", testing::StateFixture("current.cal"));
  for (const auto& c : cases) {
    dialogs->log.clear();
    dialogs->textAnswers = {std::string("user.cal")};
    state->run.SweepIdle = c.idle;
    state->run.SweepOn = c.on;
    forms.form1().LoadCal->trigger();
    EXPECT_EQ(dialogs->log, std::vector<RecordedMessage>{Box(MsgStyle::Exclamation, "Load Cal", "Stop sweep first")});
    EXPECT_EQ(state->settings.NumPoints, 101);
  }
}

TEST_F(StateFileCommands, CancelledDialogsEndSilently) {
  fs::create_directories(Folder());
  dialogs->textAnswers = {std::nullopt, std::nullopt};
  forms.form1().LoadCal->trigger();
  forms.form1().SaveCal->trigger();
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{Dialog("open", "Load Cal"), Dialog("save", "Save Cal")}));
  EXPECT_EQ(state->settings.NumPoints, 101);
  EXPECT_TRUE(Names(Folder()).empty());
}

TEST_F(StateFileCommands, FileCommandsReportWhatWentWrong) {
  // Without the program folder neither command shows its dialog.
  forms.form1().LoadCal->trigger();
  forms.form1().SaveCal->trigger();
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{Box(MsgStyle::Exclamation, "Load Cal", "Path not found"),
                                                         Box(MsgStyle::Exclamation, "Save Cal", "Path not found")}));

  fs::create_directories(Folder());
  dialogs->log.clear();
  dialogs->textAnswers = {std::string("absent.cal")};
  forms.form1().LoadCal->trigger();
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{Dialog("open", "Load Cal"),
                                                         Box(MsgStyle::Exclamation, "Load Cal", "File not found")}));
}

TEST_F(StateFileCommands, LoadCalReadsTheChosenFile) {
  PutFile("user.cal", testing::StateFixture("current.cal"));
  dialogs->textAnswers = {std::string("user.cal")};  // a bare name is taken from the program folder
  forms.form1().LoadCal->trigger();
  EXPECT_EQ(dialogs->log, std::vector<RecordedMessage>{Dialog("open", "Load Cal")});
  EXPECT_EQ(state->settings.NumPoints, 2);
  EXPECT_EQ(state->kit.Kit2Name, "Kit, port 2");
  EXPECT_EQ(forms.calibration().Text4->Text(), "Port 1 kit");
  EXPECT_EQ(forms.calibration().Text5->Text(), "Kit, port 2");
  EXPECT_EQ(forms.form1().StatusBar1->Panel(3), "12 Term Cal?");

  // A file that is no state file is reported by the reader and changes nothing.
  PutFile("notes.cal", "\"some notes\"\r\n");
  dialogs->log.clear();
  dialogs->textAnswers = {(Folder() / "notes.cal").string()};
  forms.form1().LoadCal->trigger();
  const RecordedMessage refused =
      Box(MsgStyle::Exclamation, "Load Cal", "Not a Valid Cal File (invalid header)");
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{Dialog("open", "Load Cal"), refused}));
  EXPECT_EQ(state->settings.NumPoints, 2);
}

TEST_F(StateFileCommands, SaveCalWritesExactlyTheTypedName) {
  fs::create_directories(Folder());
  state->run.SweepIdle = kFalse;  // saving is allowed during a sweep
  state->run.SweepOn = kTrue;
  dialogs->textAnswers = {std::string("mycal")};
  forms.form1().SaveCal->trigger();
  EXPECT_EQ(dialogs->log, std::vector<RecordedMessage>{Dialog("save", "Save Cal")});
  EXPECT_EQ(Names(Folder()), std::vector<std::string>{"mycal"});
  EXPECT_EQ(ReadWholeFile(Folder() / "mycal"), WriteCalFile(forms));
}

// The exit save was killed part-way: its temporary is gone after the next
// start, the file saved before it is loaded.
TEST_F(StateFileCommands, StartUpRemovesWhatAKilledSaveLeft) {
  PutFile("DefCal.cal", testing::StateFixture("current.cal"));
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  const std::string leftover = ".DefCal.cal.tmp" + std::to_string(ended) + "-0-4242";
  PutFile(leftover, "\"calfile02\"\r\n101,10");

  LoadDefaultCal(forms);
  EXPECT_EQ(Names(Folder()), std::vector<std::string>{"DefCal.cal"});
  EXPECT_EQ(state->settings.NumPoints, 2);
}

// A full disk in the middle of the write: the old file stays whole.
TEST_F(StateFileCommands, ASaveThatFailsHalfWayLeavesThePreviousFile) {
  const std::string previous = testing::StateFixture("current.cal");
  PutFile("user.cal", previous);
  dialogs->textAnswers = {std::string("user.cal")};

  std::fflush(nullptr);  // nothing buffered may be written while the limit holds
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = old;
  tight.rlim_cur = 4096;  // the state file of 101 points is far larger
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  forms.form1().SaveCal->trigger();
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);

  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[1].title, "Save Cal");
  EXPECT_EQ(dialogs->log[1].style, MsgStyle::Exclamation);
  EXPECT_NE(dialogs->log[1].text.find("user.cal"), std::string::npos) << dialogs->log[1].text;
  EXPECT_EQ(ReadWholeFile(Folder() / "user.cal"), previous);
  EXPECT_EQ(Names(Folder()), std::vector<std::string>{"user.cal"});
}

// Load Cal refills the markers window, also while it is open, from the
// markers the file holds.
TEST_F(StateFileCommands, LoadCalRefillsTheOpenMarkersWindow) {
  MarkersSet& w = forms.markersSet();
  state->display.MarkersOn = kFalse;
  for (int k = 1; k <= 4; ++k) state->display.Markers[k] = MarkerRec{};
  w.ShowModeless();
  ASSERT_TRUE(w.Option2->Value());
  PutFile("user.cal", testing::StateFixture("current.cal"));
  dialogs->textAnswers = {std::string("user.cal")};
  forms.form1().LoadCal->trigger();
  ASSERT_EQ(dialogs->log, std::vector<RecordedMessage>{Dialog("open", "Load Cal")});

  // The file: markers on, marker 1 shown and active at point 1, marker 2
  // shown as the delta reference.
  EXPECT_TRUE(w.Option1->Value());
  EXPECT_TRUE(w.Option3->Value());
  EXPECT_EQ(w.Check1->Value(), 1);
  EXPECT_EQ(w.Check2->Value(), 1);
  EXPECT_EQ(w.Check6->Value(), 1);
  EXPECT_EQ(w.Check3->Value() + w.Check4->Value() + w.Check5->Value(), 0);
  EXPECT_TRUE(w.Option13->Value());
  EXPECT_EQ(w.Text1->Text(), Format(state->settings.StartFreq / 1000000, "###0.0000"));
  w.hide();
}

// A "DefCal.cal" cut short (a full disk, a copy that stopped) at start-up,
// then what a user does next: a new stop with the calibration kept, START,
// Save Cal and Exit. The program goes on; a calibration is in force only when
// the file held it whole, and without one START measures nothing.
class CutDefaultFile : public ::testing::Test {
 protected:
  struct Program {
    std::unique_ptr<State> state = std::make_unique<State>();
    ProgramForms forms{*state};
  };
  void SetUp() override {
    testing::EnsureQtApp();
    testing::IsolatePorts();
  }
  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
};

TEST_F(CutDefaultFile, TheProgramGoesOnAndShowsNoCalibrationWhereNoneWasRead) {
  namespace line = testing::line;
  const std::string file = testing::StateFixture("current.cal");
  const std::vector<std::string> lines = testing::SplitLines(file);
  // The file's first `lines` lines and `chars` characters of the next.
  const auto cut = [&](int whole, int chars) {
    std::string f = testing::FirstLines(file, whole);
    return f + lines.at(static_cast<std::size_t>(whole)).substr(0, static_cast<std::size_t>(chars));
  };
  const std::string kStage1 = "Load Cal|Not a Valid Cal File (";
  const std::string kStages2To4 = "VNA Initialisation|Error reading last status data. Using default settings.";
  struct Case {
    const char* where;
    std::string bytes;
    std::string message;  // the start of the one message the load shows, if any
    bool calibrated;      // the file held the calibration whole
  };
  const Case cases[] = {
      {"after the calibration flags", cut(7, 0), kStage1, false},
      {"in the flag after them", cut(7, 3), kStage1, false},
      {"in the forward terms", cut(line::kChannel1 - 5, 7), kStage1, false},
      {"at the end of a channel", cut(line::kChannel2 - 1, 0), kStage1, false},
      {"in the port-1 load table", cut(line::kNewLimits - 40, 0), kStage1, false},
      {"in the limit boxes", cut(line::kNewLimits, 0), kStages2To4, false},
      {"in the reverse terms", cut(line::kReverseTerms + 3, 5), kStages2To4, false},
      {"in the colours", cut(line::kColours + 2, 0), kStages2To4, false},
      {"in the labels", cut(line::kLabel + 5, 1), kStages2To4, false},
      {"after the labels", cut(line::kCalSweepChanged - 1, 0), "", true},
      {"after the changed flag", cut(line::kCalSweepChanged, 0), "", true},
      {"in the calibration plan", cut(line::kCalPlan - 1, 12), "", true},
      {"in the term backup", cut(line::kBackup + 7, 0), "", true},
      {"in the thru table", cut(line::kThru + 4, 9), "", true},
      {"the whole file", file, "", true},
  };
  // Inside the calibrated span of either plan the file can leave, and
  // beyond both.
  const char* const kStops[] = {"1000", "3080"};
  for (const Case& c : cases) {
    for (const char* stop : kStops) {
      SCOPED_TRACE(std::string(c.where) + ", stop " + stop);
      fs::create_directories(root.program());
      ASSERT_TRUE(ReplaceFileAtomically(root.program() / "DefCal.cal", c.bytes));
      dialogs->log.clear();
      Program p;
      State& s = *p.state;
      Form1& f = p.forms.form1();
      testing::ConnectAsStartUpDoes(emu, *f.MSComm1, f.engine(), root);
      s.instrument.FirmwareVersion = "1.2";
      s.link.CommPort = 1;
      bool ended = false;
      f.EndProgram = [&] { ended = true; };

      // The start-up's load.
      s.cal.CalPresent = s.cal.CalS11On = s.cal.CalS21On = s.cal.CalS11S21On = s.cal.Cal12TermOn = kFalse;
      LoadDefaultCal(p.forms);
      MarkersFormLoad(p.forms);
      if (c.message.empty()) {
        EXPECT_TRUE(testing::NoMessages(*dialogs));
      } else {
        ASSERT_EQ(dialogs->log.size(), 1u);
        EXPECT_EQ((dialogs->log[0].title + "|" + dialogs->log[0].text).rfind(c.message, 0), 0u)
            << dialogs->log[0].text;
      }
      EXPECT_EQ(IsSet(s.cal.Cal12TermOn), c.calibrated);
      EXPECT_EQ(f.StatusBar1->Panel(3).rfind(c.calibrated ? "12 Term Cal" : "UNCAL", 0), 0u)
          << f.StatusBar1->Panel(3);

      // A new stop, the calibration kept where there is one.
      dialogs->log.clear();
      dialogs->msgAnswers = {MsgResult::Yes};
      Calibration& cw = p.forms.calibration();
      cw.Option1->SetValue(true);
      cw.Text1->SetText("3");
      cw.Text2->SetText(stop);
      cw.PntsCombo->SetListIndex(0);
      cw.Command1->Press();
      const bool asked = !dialogs->log.empty() && dialogs->log[0].text == "Keep existing Cal (interpolate new points)?";
      EXPECT_EQ(asked, c.calibrated);
      EXPECT_TRUE(IsSet(s.run.SweepLoaded));
      EXPECT_GE(s.settings.NumPoints, 2);
      EXPECT_EQ(IsSet(s.cal.Cal12TermOn), c.calibrated);
      if (!c.calibrated) {
        EXPECT_EQ(f.StatusBar1->Panel(3).rfind("U", 0), 0u) << f.StatusBar1->Panel(3);
      }

      // START: one sweep with the calibration, none without.
      dialogs->log.clear();
      testing::StartTranscript(emu);
      {
        const testing::PendingAction stopSweep = testing::ActWhen(
            [&] { return IsSet(s.run.SweepOn) && s.run.PointsDoneAll >= 1; }, [&] { f.StopMeasurement->Press(); });
        f.StartMeasurement->Press();
      }
      bool triggered = false;
      for (const emu::ReceivedCommand& cmd : emu.transcript()) triggered |= cmd.name == "A";
      EXPECT_EQ(triggered, c.calibrated);
      if (c.calibrated) {
        EXPECT_TRUE(testing::NoMessages(*dialogs));
        for (int k = 1; k <= s.settings.NumPoints; ++k) ASSERT_TRUE(std::isfinite(s.meas.MeasS21Re[k])) << k;
      } else {
        ASSERT_EQ(dialogs->log.size(), 1u);
        EXPECT_EQ(dialogs->log[0].text, "No Calibration");
      }

      // Save Cal, then Exit: both files read back whole, with the calibration
      // the program had.
      dialogs->log.clear();
      dialogs->textAnswers = {std::string("user.cal")};
      f.SaveCal->trigger();
      dialogs->msgAnswers = {MsgResult::Yes};
      f.Exit_Click();
      EXPECT_TRUE(ended);
      ASSERT_EQ(dialogs->log.size(), 2u) << dialogs->log.back().text;
      for (const char* name : {"user.cal", "DefCal.cal"}) {
        Program again;
        ReadCalFile(again.forms, ReadWholeFile(root.program() / name).value_or(""));
        EXPECT_EQ(dialogs->log.size(), 2u) << name << ": " << dialogs->log.back().text;
        EXPECT_EQ(IsSet(again.state->cal.Cal12TermOn), c.calibrated) << name;
      }
      emu.stop();
    }
  }
}

}  // namespace
}  // namespace qv
