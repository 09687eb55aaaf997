#include "automation/context.h"

#include <QCoreApplication>
#include <QVariant>
#include <QThread>

#include "automation/link_port.h"
#include "link/time_domain.h"

namespace qv::lib {

namespace {

PortFactory& Factory() {
  static PortFactory f = &MakeLinkPort;
  return f;
}

std::shared_ptr<Context>& Slot() {
  thread_local std::shared_ptr<Context> context;
  return context;
}

}  // namespace

Context::Context() : state(std::make_unique<LibraryState>()) { calibration.Bind(*this); }
Context::~Context() = default;

SerialPort& Context::Port() {
  if (!port_) port_ = Factory()();
  return *port_;
}

TimeDomain& Context::Transform() {
  if (!transform_) transform_ = std::make_unique<TimeDomain>();
  return *transform_;
}

std::shared_ptr<Context> ThreadContext() {
  auto& c = Slot();
  if (!c) c = std::make_shared<Context>();
  return c;
}

void ResetThreadContext() { Slot() = std::make_shared<Context>(); }

void DeleteObjectOnItsThread(QObject* object) {
  if (object->thread() == QThread::currentThread()) {
    delete object;
  } else if (!QCoreApplication::instance()) {
    // Its thread ended with its application; nothing may stop its timers now.
  } else if (QCoreApplication::instance()->property(kLibraryGuiThread).toBool()) {
    // The library's GUI thread always runs its loop; done at once, nothing
    // is left to wake it while the process ends.
    QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::BlockingQueuedConnection);
  } else {
    // A client's own GUI thread deletes it when its loop next runs.
    object->deleteLater();
  }
}

void SetPortFactory(PortFactory factory) { Factory() = factory ? factory : &MakeLinkPort; }

}  // namespace qv::lib
