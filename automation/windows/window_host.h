#pragma once
// How the library shows its windows. A client may call from any thread and
// may or may not run a Qt application of its own:
// - with QUORVIEW_UNATTENDED=1, or where no person can see a window, a
//   window call runs the window's load step and ends as if Exit were pressed;
// - otherwise the window is shown modally on the thread that owns the
//   QApplication; a client without one gets one made on a GUI thread the
//   library keeps until the process exits, which shows the windows and
//   message boxes of every client thread while the calling thread waits.
//   Making it is the library's only attempt to reach the display: Qt falls
//   back on a headless platform where none of the client's starts, and a
//   headless platform (offscreen, minimal) counts as no display. At exit
//   that thread destroys the windows, the application and the plugin objects
//   Qt made on it, and ends, before the process's own clean-up.
// Each client thread's context keeps its windows: made on first use, hidden
// (not destroyed) when closed.

#include <functional>
#include <memory>
#include <typeindex>

#include "automation/context.h"
#include "platform/messages.h"

class QDialog;

namespace qv::lib {

// True when a window call shows the window (see above); makes the
// QApplication when the client has none.
bool WindowsShown();

// Runs `interactive` on the thread that owns the QApplication, waiting for it,
// when windows are shown; else runs `unattended` on the calling thread.
void RunWindowCall(const std::function<void()>& interactive, const std::function<void()>& unattended);

// Shows a library window modally and returns when it is closed. A test may
// install a driver that acts on the shown window instead of a person; the
// driver must close it (hide, accept or reject).
void ShowLibraryModal(QDialog& window);
using WindowDriver = std::function<void(QDialog&)>;
// Installs a driver for the calling process; an empty one restores exec().
void SetWindowDriver(WindowDriver driver);

// The library's message boxes and file, colour and printer dialogs: the
// real modal dialogs, on the QApplication's thread, whenever windows are
// shown (see above), else the unattended answers. They serve the library
// from the moment it is loaded; a client's message handler answers the
// message boxes and leaves the other dialogs to these.
class OperatorDialogs : public Dialogs {
 public:
  OperatorDialogs();
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style, const std::string& title) override;
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override;
  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override;
  std::optional<std::int32_t> ChooseColour(std::int32_t initial) override;
  bool ChoosePrinter(QPrinter& printer) override;

 private:
  template <class Ask>
  auto Answer(Ask&& ask);

  std::unique_ptr<Dialogs> shown_;
  UnattendedDialogs unattended_;
};

// The context's window of type W, made on first use.
template <class W>
W& ContextWindow(Context& context) {
  return *ContextObject<W>(context);
}

}  // namespace qv::lib
