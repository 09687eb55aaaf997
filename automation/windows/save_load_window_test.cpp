/*
 * Tests the save/load calibration window through the library's SaveCal and LoadCal calls. A window
 * driver presses buttons on the shown window and then Exit. A recording dialog layer answers file
 * dialogs from a script, keeps every file request so its folder and filter can be checked, and
 * logs messages, which Shown flattens to "kind|title|text". SetUp clears QUORVIEW_UNATTENDED so
 * windows are shown and swaps the recorder in for the current dialogs. TearDown puts back the
 * driver, the dialogs and the variable.
 */
#include "automation/windows/save_load_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "automation/library_test_support.h"
#include "automation/windows/window_host.h"
#include "platform/data_folder.h"

namespace qv::lib {
namespace {

using testing::LibraryTest;

// Keeps the file dialogs' requests besides answering like the scripted ones.
class RecordingDialogs : public ScriptedDialogs {
 public:
  // The request is kept before delegating, so a cancelled dialog is recorded too.
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override {
    requests.push_back(r);
    return ScriptedDialogs::OpenFileName(r);
  }
  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override {
    requests.push_back(r);
    return ScriptedDialogs::SaveFileName(r);
  }
  std::vector<FileDialogRequest> requests;
};

// A trailing CR is dropped so a line from a CR LF file compares as plain text.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

class SaveLoadWindowTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Shown windows, whatever the environment says.
    if (const char* old = std::getenv("QUORVIEW_UNATTENDED")) unattended = old;
    setenv("QUORVIEW_UNATTENDED", "", 1);
    folder = TempFile("files");
    std::filesystem::create_directories(folder);
    auto owned = std::make_unique<RecordingDialogs>();
    recorder = owned.get();
    // The previous dialog layer is kept here so TearDown can restore it.
    kept = SetMessages(std::move(owned));
  }
  void TearDown() override {
    SetWindowDriver({});
    SetMessages(std::move(kept));
    // An earlier value comes back; if there was none, the variable is removed so the environment
    // is as before.
    unattended ? setenv("QUORVIEW_UNATTENDED", unattended->c_str(), 1) : unsetenv("QUORVIEW_UNATTENDED");
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    for (const RecordedMessage& m : recorder->log) out.push_back(m.kind + "|" + m.title + "|" + m.text);
    return out;
  }
  // Runs `press` on the shown save/load window, then its Exit.
  std::string WithWindow(const char* name, bool save, const std::function<void(SaveLoad&)>& press) {
    // The driver runs while SaveCal or LoadCal shows the window. The reply returned below is that
    // call's own reply, which stays "OK" even when a pick inside the window failed.
    SetWindowDriver([&](QDialog& w) {
      auto& window = dynamic_cast<SaveLoad&>(w);
      EXPECT_EQ(window.windowTitle().toStdString(), "Save / Load calibration");
      press(window);
      window.Command3->Press();
      EXPECT_FALSE(window.isVisible()) << "Exit hides the window";
    });
    return save ? q->SaveCal(std::string(name)) : q->LoadCal(std::string(name));
  }

  std::filesystem::path folder;
  RecordingDialogs* recorder = nullptr;
  std::unique_ptr<Dialogs> kept;
  std::optional<std::string> unattended;
};

TEST_F(SaveLoadWindowTest, NeedsAnInstrumentBeforeItOpens) {
  // Without Connect both calls return "Error" before any window opens; the driver fails the test
  // if one appears.
  SetWindowDriver([](QDialog&) { ADD_FAILURE() << "shown without an instrument"; });
  EXPECT_EQ(q->SaveCal("?"), "Error");
  EXPECT_EQ(q->LoadCal("?"), "Error");
}

// Save, load, a file of another kind, and cancelled dialogs, through the
// window's buttons: dialogs start in the library's folder with the
// calibration-file filter, the current folder stays, and only a failure shows.
TEST_F(SaveLoadWindowTest, ButtonsSaveAndLoadThePickedFileAndCancelEndsQuietly) {
  Connect();
  const std::string saved = (folder / "picked.cal").string();
  const std::string program = (folder / "program.cal").string();
  std::ofstream(program) << "\"calfile02\"\r\n";
  const std::filesystem::path cwd = std::filesystem::current_path();
  ASSERT_EQ(q->SetFreqPlan(10.0, 9.9, std::int16_t(101), std::int16_t(-4)), "OK");

  // The four answers are taken in press order: the save name, two cancels, then program.cal. That
  // file starts with "calfile02", not the "RemoteCalFile02" the library writes, so only the last
  // press shows a box, "Error" under Load Cal.
  recorder->textAnswers = {saved, std::nullopt, std::nullopt, program};
  EXPECT_EQ(WithWindow("?", true,
                       [&](SaveLoad& w) {
                         w.Command2->Press();  // saved
                         w.Command2->Press();  // cancelled
                         w.Command1->Press();  // cancelled
                         w.Command1->Press();  // the program's state file
                       }),
            "OK");
  EXPECT_EQ(FirstLine(saved), "RemoteCalFile02");
  // For a file dialog the recorded text is its filter string; a cancelled dialog adds only its own
  // entry.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"save|Save Cal|All Files (*.*)|*.*|cal_files(*.cal)|*.cal|",
                                               "save|Save Cal|All Files (*.*)|*.*|cal_files(*.cal)|*.cal|",
                                               "open|Load Cal|All Files (*.*)|*.*|cal_files(*.cal)|*.cal|",
                                               "open|Load Cal|All Files (*.*)|*.*|cal_files(*.cal)|*.cal|",
                                               "msgbox|Load Cal|Error"}));
  for (const FileDialogRequest& r : recorder->requests) {
    EXPECT_EQ(r.initialDir, LibraryFolder().string());
    EXPECT_EQ(r.filterIndex, 2);
  }
  // The dialogs must not change the process's current folder.
  EXPECT_EQ(std::filesystem::current_path(), cwd);

  // The saved file comes back through LoadCal's window.
  st().shared.settings.Port1Level = 0;
  // The level and start frequency are changed so the load's effect shows: the file restores the
  // plan set above, a 10 MHz start and a level of -4.
  st().shared.settings.StartFreq = 3e6;
  recorder->log.clear();
  recorder->textAnswers = {saved};
  EXPECT_EQ(WithWindow("?", false, [](SaveLoad& w) { w.Command1->Press(); }), "OK");
  EXPECT_EQ(Shown(), std::vector<std::string>{"open|Load Cal|All Files (*.*)|*.*|cal_files(*.cal)|*.cal|"});
  EXPECT_EQ(st().shared.settings.Port1Level, -4);
  EXPECT_EQ(st().shared.settings.StartFreq, 10e6);
}

TEST_F(SaveLoadWindowTest, AWriteFailureIsShownUnderSaveCal) {
  Connect();
  // The folder named here was never created, so the write fails.
  recorder->textAnswers = {(folder / "missing" / "x.cal").string()};
  EXPECT_EQ(WithWindow("?", true, [](SaveLoad& w) { w.Command2->Press(); }), "OK");
  // log[0] is the save dialog and log[1] the failure box.
  ASSERT_EQ(recorder->log.size(), 2u);
  EXPECT_EQ(recorder->log[1].title, "Save Cal");
  EXPECT_EQ(recorder->log[1].style, MsgStyle::Exclamation);
  // rfind with position 0 succeeds only when the text begins with the prefix.
  EXPECT_EQ(recorder->log[1].text.rfind("Error writing file ", 0), 0u) << recorder->log[1].text;
}

}  // namespace
}  // namespace qv::lib
