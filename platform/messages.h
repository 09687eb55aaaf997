#pragma once
// Every message box, input box and common dialog goes through this one seam.
// The window program installs the Qt implementation; tests install a scripted
// one that records each message and answers from a queue; with
// QUORVIEW_UNATTENDED=1 messages go to standard error as "style|title|text"
// lines and are answered with Cancel where offered, else No, else OK.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPrinter;

namespace qv {

enum class MsgStyle { None, Critical, Question, Exclamation, Information };
enum class MsgButtons { OK, OKCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class MsgResult { OK, Cancel, Abort, Retry, Ignore, Yes, No };

const char* StyleName(MsgStyle s);    // "critical", "exclamation", ...
const char* ButtonsName(MsgButtons b);
// The answer an unattended run gives: Cancel where offered, else No, else OK.
MsgResult DefaultAnswer(MsgButtons b);

struct FileDialogRequest {
  std::string title;
  std::string filter;       // "Cal files (*.cal)|*.cal|All files (*.*)|*.*"
  std::string initialDir;
  std::string fileName;     // proposed name
  std::string defaultExt;   // without the dot
  int filterIndex = 1;      // entry of the filter shown first, from 1
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                           const std::string& title) = 0;
  virtual std::optional<std::string> OpenFileName(const FileDialogRequest& r) = 0;
  virtual std::optional<std::string> SaveFileName(const FileDialogRequest& r) = 0;
  // RGB as 0x00BBGGRR; nullopt when cancelled.
  virtual std::optional<std::int32_t> ChooseColour(std::int32_t initial) = 0;
  // Lets the user pick and set up a printer; false when cancelled.
  virtual bool ChoosePrinter(QPrinter& printer) = 0;
};

// The installed implementation (unattended or Qt by default, see above).
// Each call goes to the one installed when it starts.
Dialogs& Messages();
// Installs an implementation, also while other threads are inside calls
// through the previous one, which lives until the last of them returns;
// returns (a hold on) the previous one.
std::unique_ptr<Dialogs> SetMessages(std::unique_ptr<Dialogs> d);

// Convenience: MsgBox through the installed seam.
MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style, const std::string& title);

// --- test implementation ------------------------------------------------
struct RecordedMessage {
  std::string kind;  // "msgbox", "open", "save", "colour", "printer"
  MsgStyle style = MsgStyle::None;
  std::string title;
  std::string text;
  MsgButtons buttons = MsgButtons::OK;
  bool operator==(const RecordedMessage&) const = default;
};

class ScriptedDialogs : public Dialogs {
 public:
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                   const std::string& title) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override;
  std::optional<std::int32_t> ChooseColour(std::int32_t initial) override;
  bool ChoosePrinter(QPrinter& printer) override;

  // Answers, taken in order; when a queue is empty the unattended answer is used.
  std::deque<MsgResult> msgAnswers;
  std::deque<std::optional<std::string>> textAnswers;   // file dialogs
  std::deque<std::optional<std::int32_t>> colourAnswers;
  std::deque<bool> printerAnswers;
  // Sets up the printer a dialog answered with OK hands back (a file, say).
  std::function<void(QPrinter&)> printerSetup;
  // Called with each message's text before it is answered (a test acting as
  // the person who reads a prompt: connecting a cable, say).
  std::function<void(const std::string&)> onPrompt;

  std::vector<RecordedMessage> log;
};

// Installs a ScriptedDialogs for the lifetime of the object (tests).
class ScopedScriptedDialogs {
 public:
  ScopedScriptedDialogs();
  ~ScopedScriptedDialogs();
  ScriptedDialogs& operator*() { return *d_; }
  ScriptedDialogs* operator->() { return d_; }

 private:
  ScriptedDialogs* d_;
  std::unique_ptr<Dialogs> previous_;
};

class UnattendedDialogs : public Dialogs {
 public:
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                   const std::string& title) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override;
  std::optional<std::int32_t> ChooseColour(std::int32_t initial) override;
  bool ChoosePrinter(QPrinter& printer) override;
};

// Real modal dialogs (needs a QApplication).
std::unique_ptr<Dialogs> MakeQtDialogs();

// True when QUORVIEW_UNATTENDED=1.
bool UnattendedMode();
// What the window program installs at start-up: the unattended answers when
// QUORVIEW_UNATTENDED=1, else the real dialogs.
void InstallDefaultDialogs();

}  // namespace qv
