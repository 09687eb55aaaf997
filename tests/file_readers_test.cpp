// Every file reader of the program, handed something that is no file: a pipe
// nobody writes to (opening it would wait for ever) and an endless device
// (reading it would never stop). Each reader must come back at once with its
// own failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "calibration/kit_files.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file_commands.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tools/eeprom_service.h"
#include "tools/p1db.h"
#include "traces/enhance_para.h"
#include "traces/load_meas.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary root with the program directory and a named pipe, and a state
// with the defaults applied, so every reader meets a complete program set-up.
class FileReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    fs::create_directories(root.program());
    // The pipe is made in this test's own root, and the assertion stops the test if the platform
    // refuses to create it.
    ASSERT_EQ(::mkfifo(Pipe().c_str(), 0600), 0);
  }
  fs::path Pipe() const { return root.path() / "pipe"; }
  // The last message shown, as "title|text".
  std::string LastMessage() {
    // An empty string when nothing was shown, so a reader that fails without any message never
    // matches its expected text.
    if (dialogs->log.empty()) return "";
    const RecordedMessage& m = dialogs->log.back();
    return m.title + "|" + m.text;
  }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// Readers reached through a window get the path as the queued answer to their file dialog, and
// their failure is the last message shown. The library readers are called directly, and their
// failure is the outcome or number they return.
TEST_F(FileReaders, ReadersRefuseWhatIsNoRegularFile) {
  const struct Reader {
    const char* name;
    // Runs the reader on the path; returns what shows its failure.
    std::function<std::string(const std::string&)> run;
    std::string failure;
  } readers[] = {
      {"Load Cal",
       [&](const std::string& p) {
         dialogs->textAnswers = {p};
         forms.form1().LoadCal_Click();
         return LastMessage();
       },
       "Load Cal|Path/File access error"},
      {"P1 kit",
       [&](const std::string& p) {
         return ReadPort1KitFile(p, state->kit).outcome == KitLoadOutcome::Failed ? "failed" : "read";
       },
       "failed"},
      {"P2 kit",
       [&](const std::string& p) {
         return ReadPort2KitFile(p, state->kit).outcome == KitLoadOutcome::Failed ? "failed" : "read";
       },
       "failed"},
      {"kit editor",
       [&](const std::string& p) {
         KitRecord editor;
         return ReadKitFileForEditor(p, editor).outcome == EditorLoadOutcome::Failed ? "failed" : "read";
       },
       "failed"},
      {"load standard data",
       [&](const std::string& p) {
         LoadTable t{};
         // The data-file readers report by number, and 1 is what this test takes as their failure
         // on either path.
         return std::to_string(ReadLoadDataFile(p, t));
       },
       "1"},
      {"thru standard data",
       [&](const std::string& p) {
         ThruTable t{};
         return std::to_string(ReadThruDataFile(p, t));
       },
       "1"},
      {"receiver table",
       [&](const std::string& p) {
         RxTable t{};
         float tcal = 0;
         return ReadRxTable(p, t, tcal) ? "read" : "failed";
       },
       "failed"},
      {"Touchstone memories",
       [&](const std::string& p) {
         dialogs->textAnswers = {p};
         forms.loadMeas().Command1_Click();
         return LastMessage();
       },
       "Load Data|Invalid data. Check data is in Touchstone format.File not found"},
      {"embedding network",
       [&](const std::string& p) {
         dialogs->textAnswers = {p};
         forms.enhancePara().LoadEmbeddingNetwork(0);
         return LastMessage();
       },
       "Load Data|Invalid data. Check data is in Touchstone format.File not found"},
      {"EEPROM restore",
       [&](const std::string& p) {
         // A Yes is queued for the question the restore asks, along with the path for its file
         // dialog.
         dialogs->msgAnswers = {MsgResult::Yes};
         dialogs->textAnswers = {p};
         forms.eepromRest().Command1_Click();
         return LastMessage();
       },
       "Quorview2|Invalid data or file. Aborting."},
  };
  // Every reader meets both the pipe and /dev/zero. The log is cleared before each one, so
  // LastMessage sees only that reader's own message.
  for (const std::string& path : {Pipe().string(), std::string("/dev/zero")}) {
    for (const Reader& r : readers) {
      SCOPED_TRACE(std::string(r.name) + " on " + path);
      dialogs->log.clear();
      EXPECT_EQ(r.run(path), r.failure);
    }
  }
}

// The default calibration file is a symbolic link to the pipe or to the device. Start-up must
// report it as missing rather than wait on it or read without end.
TEST_F(FileReaders, StartUpTakesADefaultFileThatIsNoFileAsMissing) {
  for (const fs::path& target : {Pipe(), fs::path("/dev/zero")}) {
    SCOPED_TRACE(target.string());
    dialogs->log.clear();
    // The link left by the previous pass is removed first, because create_symlink fails when the
    // path already exists.
    fs::remove(root.program() / "DefCal.cal");
    fs::create_symlink(target, root.program() / "DefCal.cal");
    LoadDefaultCal(forms);
    EXPECT_EQ(LastMessage(), "VNA Initialisation|Last Cal Not Found");
  }
}

}  // namespace
}  // namespace qv
