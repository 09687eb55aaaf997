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

namespace {

// Lives as long as its thread; the objects made there keep only its mark.
const std::shared_ptr<const void>& Token() {
  thread_local const std::shared_ptr<const void> token = std::make_shared<char>(0);
  return token;
}

}  // namespace

ThreadMark ThisThread() { return Token(); }

bool IsThisThread(const ThreadMark& thread) {
  // The same control block, compared without touching the counts: it stays
  // allocated while the mark exists, so no other thread's token can share it.
  const std::shared_ptr<const void>& mine = Token();
  return !thread.owner_before(mine) && !mine.owner_before(thread);
}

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
