#include "automation/windows/window_host.h"

#include <QApplication>
#include <QDialog>
#include <QMetaObject>
#include <QThread>
#include <cstdlib>
#include <mutex>

#include "platform/messages.h"

namespace qv::lib {

namespace {

constexpr const char* kMadeByLibrary = "quorlink2.madeByLibrary";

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

// The application the library made for a client that had none. It lives as
// long as the process: Qt allows one per process and clients may come back.
void MakeApplication() {
  static int argc = 1;
  static char name[] = "Quorlink2";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);
  app->setProperty(kMadeByLibrary, true);
}

}  // namespace

bool WindowsShown() {
  if (UnattendedMode()) return false;
  if (QCoreApplication* app = QCoreApplication::instance()) return qobject_cast<QApplication*>(app) != nullptr;
  if (!DisplayExists()) return false;
  MakeApplication();
  return true;
}

void RunWindowCall(const std::function<void()>& interactive, const std::function<void()>& unattended) {
  if (!WindowsShown()) return unattended();
  QCoreApplication* app = QCoreApplication::instance();
  if (app->thread() == QThread::currentThread()) return interactive();
  // An application the library made on another client thread runs no event
  // loop between calls: waiting for it would never return.
  if (app->property(kMadeByLibrary).toBool()) return unattended();
  // The client's own GUI thread shows the window; this client thread waits.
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
  window.exec();
}

void SetWindowDriver(WindowDriver driver) { Driver() = std::move(driver); }

}  // namespace qv::lib
