#include "automation/windows/window_host.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace qv::lib {

namespace {

WindowDriver& Driver() {
  static WindowDriver driver;
  return driver;
}

// Qt ends the process when none of its platforms starts, so the library
// checks first that the display the client's environment names answers.
// Qt tries, in order, the platforms QT_QPA_PLATFORM lists (";" between
// them), or without it Wayland (when WAYLAND_DISPLAY or a Wayland session
// says so) and then X (DISPLAY). An X display counts when an X connection
// opens, a Wayland one when its socket takes a connection and Qt has its
// Wayland plugin; any other platform a client names is taken as it is.
bool XDisplayAnswers() {
  if (!std::getenv("DISPLAY")) return false;
  // libxcb is what Qt's X platform itself connects with; loaded only here, so
  // the library needs no X library to run without a display.
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(dlsym(xcb, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
  bool answers = false;
  if (connect && hasError && disconnect) {
    // Never null: a failed connection is an object in an error state.
    void* connection = connect(nullptr, nullptr);
    answers = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
  }
  dlclose(xcb);
  return answers;
}

bool WaylandDisplayAnswers() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string path = name && *name ? name : "wayland-0";
  if (path.front() != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  if (!answers) return false;
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !plugins.entryList({"libqwayland*"}, QDir::Files).isEmpty();
}

bool PlatformStarts(const std::string& name) {
  if (name == "xcb") return XDisplayAnswers();
  if (name.rfind("wayland", 0) == 0) return WaylandDisplayAnswers();
  return !name.empty();
}

bool DisplayOpens() {
  std::vector<std::string> platforms;
  if (const char* listed = std::getenv("QT_QPA_PLATFORM"); listed && *listed) {
    std::stringstream list(listed);
    for (std::string entry; std::getline(list, entry, ';');) platforms.push_back(entry.substr(0, entry.find(':')));
  } else {
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (std::getenv("WAYLAND_DISPLAY") || (session && std::string(session) == "wayland")) platforms.push_back("wayland");
    platforms.push_back("xcb");
  }
  return std::any_of(platforms.begin(), platforms.end(), PlatformStarts);
}

// The GUI thread the library keeps for a client that had no application:
// the application is made there and runs its event loop there until the
// process ends (Qt allows one application per process, and clients may
// come back), so every client thread's windows are shown on it while the
// calling thread waits.
struct GuiThread {
  std::thread thread;
  QApplication* app = nullptr;
  std::atomic<bool> stopping{false};
  std::promise<void> stopped;
};
GuiThread* gui = nullptr;  // made once, never freed: it must outlive every static
bool guiStopped = false;   // the GUI thread has ended: no window is shown again
std::mutex& Making() {
  static std::mutex* m = new std::mutex;
  return *m;
}

void GuiThreadRuns(std::promise<void>& made) {
  static int argc = 1;
  static char name[] = "Quorlink2";
  static char* argv[] = {name, nullptr};
  gui->app = new QApplication(argc, argv);
  gui->app->setProperty(kLibraryGuiThread, true);
  // Closing a client's last window must not end the loop the next one needs.
  gui->app->setQuitOnLastWindowClosed(false);
  made.set_value();
  while (!gui->stopping) gui->app->exec();
  // The windows' timers, and those of Qt's caches the windows filled, can
  // only be stopped on this thread.
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
  for (const QPointer<QWidget>& w : windows) delete w.data();
  delete gui->app;
  gui->app = nullptr;
  gui->stopped.set_value();
}

// Ends the GUI thread before the process's own clean-up destroys Qt's global
// objects from the exiting thread. It waits a while for the GUI thread, which
// may be held by a message handler that waits for the exiting thread.
void StopGuiThread() {
  std::lock_guard<std::mutex> hold(Making());
  if (!gui || guiStopped || std::this_thread::get_id() == gui->thread.get_id()) return;
  guiStopped = true;
  gui->stopping = true;
  QMetaObject::invokeMethod(gui->app, [] { QCoreApplication::exit(); }, Qt::QueuedConnection);
  if (gui->stopped.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready) gui->thread.join();
  else gui->thread.detach();
}

// The exiting thread's own objects go before everything else at exit (C++
// destroys a thread's thread-local objects before the static ones, whenever
// those were made): a thread-local object on the process's main thread, made
// when the library is loaded there, ends the GUI thread then. A library
// loaded on another thread falls back on an exit handler.
struct StopAtExit {
  ~StopAtExit() { StopGuiThread(); }
};
bool OnMainThread() { return gettid() == getpid(); }
const bool kStopAtExitArmed = [] {
  if (!OnMainThread()) return false;
  thread_local StopAtExit stop;
  (void)stop;
  return true;
}();

void MakeApplication() {
  gui = new GuiThread;
  std::promise<void> made;
  gui->thread = std::thread(GuiThreadRuns, std::ref(made));
  made.get_future().wait();
  if (!kStopAtExitArmed) std::atexit(StopGuiThread);
}

}  // namespace

bool WindowsShown() {
  if (UnattendedMode()) return false;
  // Two client threads asking at once get one application between them.
  std::lock_guard<std::mutex> hold(Making());
  if (guiStopped) return false;
  if (QCoreApplication* app = QCoreApplication::instance()) return qobject_cast<QApplication*>(app) != nullptr;
  // Once found closed, the display is not tried again: an unreachable remote
  // display may take long to refuse.
  static const bool opens = DisplayOpens();
  if (!opens) return false;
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
