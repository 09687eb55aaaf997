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
#include "graph/markers_window.h"
#include "link/serial_link.h"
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

}  // namespace
}  // namespace qv
