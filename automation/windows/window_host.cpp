#include "automation/windows/window_host.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QThread>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "platform/messages.h"

namespace qv::lib {

namespace {

WindowDriver& Driver() {
  static WindowDriver driver;
  return driver;
}

bool DisplayExists() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    if (const char* v = std::getenv(name); v && *v) return true;
  }
  return false;
}

// The GUI thread the library keeps for a client that had no application:
// the application is made there and runs its event loop there for the life
// of the process (Qt allows one application per process, and clients may
// come back), so every client thread's windows are shown on it while the
// calling thread waits.
void MakeApplication() {
  std::promise<void> made;
  std::thread([&made] {
    static int argc = 1;
    static char name[] = "Quorlink2";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    app->setProperty(kLibraryGuiThread, true);
    // Closing a client's last window must not end the loop the next one needs.
    app->setQuitOnLastWindowClosed(false);
    made.set_value();
    for (;;) app->exec();
  }).detach();
  made.get_future().wait();
}

}  // namespace

bool WindowsShown() {
  if (UnattendedMode()) return false;
  // Two client threads asking at once get one application between them.
  static std::mutex making;
  std::lock_guard<std::mutex> hold(making);
  if (QCoreApplication* app = QCoreApplication::instance()) return qobject_cast<QApplication*>(app) != nullptr;
  if (!DisplayExists()) return false;
  MakeApplication();
  return true;
}

void RunWindowCall(const std::function<void()>& interactive, const std::function<void()>& unattended) {
  if (!WindowsShown()) return unattended();
  QCoreApplication* app = QCoreApplication::instance();
  if (app->thread() == QThread::currentThread()) return interactive();
  // The GUI thread (the library's, or the client's own) shows the window;
  // this client thread waits for the person's answer.
  QMetaObject::invokeMethod(app, interactive, Qt::BlockingQueuedConnection);
}

void ShowLibraryModal(QDialog& window) {
  if (Driver()) {
    window.show();
    Driver()(window);
    if (window.isVisible()) window.hide();
    return;
  }
  if (window.isVisible()) window.hide();
  // Shown again, a window keeps its old place in the stacking order, which
  // may be under the window that asked for it: nothing else raises it when
  // no window manager runs.
  window.setWindowModality(Qt::ApplicationModal);
  window.show();
  window.raise();
  window.exec();
}

void SetWindowDriver(WindowDriver driver) { Driver() = std::move(driver); }

OperatorDialogs::OperatorDialogs() : shown_(MakeQtDialogs()) {}

template <class Ask>
auto OperatorDialogs::Answer(Ask&& ask) {
  decltype(ask(unattended_)) answer{};
  RunWindowCall([&] { answer = ask(*shown_); }, [&] { answer = ask(unattended_); });
  return answer;
}

MsgResult OperatorDialogs::MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                                  const std::string& title) {
  return Answer([&](Dialogs& d) { return d.MsgBox(text, buttons, style, title); });
}

std::optional<std::string> OperatorDialogs::InputBox(const std::string& prompt, const std::string& title,
                                                     const std::string& defaultText) {
  return Answer([&](Dialogs& d) { return d.InputBox(prompt, title, defaultText); });
}

std::optional<std::string> OperatorDialogs::OpenFileName(const FileDialogRequest& r) {
  return Answer([&](Dialogs& d) { return d.OpenFileName(r); });
}

std::optional<std::string> OperatorDialogs::SaveFileName(const FileDialogRequest& r) {
  return Answer([&](Dialogs& d) { return d.SaveFileName(r); });
}

std::optional<std::int32_t> OperatorDialogs::ChooseColour(std::int32_t initial) {
  return Answer([&](Dialogs& d) { return d.ChooseColour(initial); });
}

bool OperatorDialogs::ChoosePrinter(QPrinter& printer) {
  return Answer([&](Dialogs& d) { return d.ChoosePrinter(printer); });
}

namespace {
// Without this the seam would answer every message unattended, also with a
// person at the screen.
const bool kOperatorDialogsInstalled = (SetMessages(std::make_unique<OperatorDialogs>()), true);
}  // namespace

}  // namespace qv::lib
