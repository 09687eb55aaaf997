#include "automation/windows/window_host.h"

#include <link.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QPluginLoader>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "platform/messages.h"

namespace qv::lib {

namespace {

WindowDriver& Driver() {
  static WindowDriver driver;
  return driver;
}

// Where the library makes the application itself, Qt's own start of its
// platform is the library's only attempt to reach the display, so that no
// second connection can fail after a first one answered. Qt ends the process
// when none of the platforms it is given starts: the list it would try for
// the client (the ones QT_QPA_PLATFORM names, else Wayland in a Wayland
// session, then X) ends with a headless platform, which always starts, and
// the library asks afterwards which one Qt got.
constexpr char kHeadlessFallback[] = "offscreen";

QByteArray PlatformsToTry() {
  QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
  if (platforms.isEmpty()) {
    platforms = "xcb";
    if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
      platforms.prepend("wayland;");
  }
  return platforms + ";" + kHeadlessFallback;
}

// Without it Qt could end the process: then no application is made, and no
// window shown.
bool HeadlessFallbackInstalled() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
  return !platforms.entryList({QStringLiteral("*%1*").arg(QLatin1String(kHeadlessFallback))}, QDir::Files).isEmpty();
}

// Platforms that draw into memory only: no person sees their windows. Qt
// takes platform names in any case.
bool NoOneSees(const QString& platform) {
  for (const char* headless : {kHeadlessFallback, "minimal"})
    if (platform.compare(QLatin1String(headless), Qt::CaseInsensitive) == 0) return true;
  return false;
}

// A display that does not answer is no news to the client (the library
// answers as without one, as ever), so what Qt's platforms say while
// starting stays off the client's standard error; everything else goes on
// to the handler the client had.
QtMessageHandler clientHandler = nullptr;
void QuietPlatformStart(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (context.category && std::strncmp(context.category, "qt.qpa.", 7) == 0) return;
  clientHandler(type, context, text);
}

// Qt keeps each plugin's root object until its own clean-up at exit, on the
// exiting thread. Those made on the library's GUI thread must go with it: an
// object that outlives its thread leaves Qt's record of that thread to be
// freed once too often at exit. Only plugins in memory are asked for theirs.
void DeletePluginObjects(const QStringList& folders) {
  QStringList loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* files) {
        static_cast<QStringList*>(files)->append(QFileInfo(QString::fromLocal8Bit(info->dlpi_name)).canonicalFilePath());
        return 0;
      },
      &loaded);
  for (const QString& folder : folders) {
    const QString inside = QDir(folder).canonicalPath() + "/";
    for (const QString& file : loaded) {
      if (inside.size() == 1 || !file.startsWith(inside)) continue;
      QPluginLoader plugin(file);
      if (!plugin.isLoaded()) continue;
      QObject* root = plugin.instance();
      if (root && root->thread() == QThread::currentThread()) delete root;
    }
  }
}

// The GUI thread the library keeps for a client that had no application:
// the application is made there and runs its event loop there until the
// process ends (Qt allows one application per process, and clients may
// come back), so every client thread's windows are shown on it while the
// calling thread waits.
struct GuiThread {
  std::thread thread;
  QApplication* app = nullptr;
  bool seen = false;  // Qt started a platform a person can see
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
  static QByteArray platforms = PlatformsToTry();
  static char name[] = "Quorlink2";
  static char option[] = "-platform";
  static int argc = 3;
  static char* argv[] = {name, option, platforms.data(), nullptr};
  clientHandler = qInstallMessageHandler(QuietPlatformStart);
  gui->app = new QApplication(argc, argv);
  qInstallMessageHandler(clientHandler);
  gui->app->setProperty(kLibraryGuiThread, true);
  // Closing a client's last window must not end the loop the next one needs.
  gui->app->setQuitOnLastWindowClosed(false);
  // On a headless platform the application stays, unused, until the process
  // ends, as on a display: one way to end it.
  gui->seen = !NoOneSees(QGuiApplication::platformName());
  made.set_value();
  while (!gui->stopping) gui->app->exec();
  // The windows' timers, and those of Qt's caches the windows filled, can
  // only be stopped on this thread.
  QList<QPointer<QWidget>> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) windows.append(w);
  for (const QPointer<QWidget>& w : windows) delete w.data();
  const QStringList pluginFolders = QCoreApplication::libraryPaths();
  delete gui->app;
  gui->app = nullptr;
  DeletePluginObjects(pluginFolders);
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
  if (gui) return gui->seen;
  if (QCoreApplication* app = QCoreApplication::instance()) return qobject_cast<QApplication*>(app) != nullptr;
  if (!HeadlessFallbackInstalled()) return false;
  MakeApplication();
  return gui->seen;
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
