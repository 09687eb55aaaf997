#pragma once
// One library context per client thread: the library state, the serial port
// its link to the instrument runs over, and the library's windows.
// Every Quorlink_02 object created on a thread works on that thread's
// context; a second thread starts from zeroed state.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

#include "automation/calibration_window_model.h"
#include "automation/library_state.h"
#include "platform/serial_port.h"
#include "traces/embedding_files.h"

namespace qv {
class TimeDomain;
}

namespace qv::lib {

struct Context {
  Context();
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The serial port, made on first use and then kept open across calls.
  SerialPort& Port();
  // The time-domain transform's arrays, made on first use (they are large).
  TimeDomain& Transform();

  std::unique_ptr<LibraryState> state;
  CalibrationWindowModel calibration;
  // Runs after every point of the sweeps that yield (S21, S11+S21, full
  // two-port). Unset, the Qt event loop runs when the calling thread has one.
  std::function<void()> pointYield;
  // The library's windows of this context by type, made on first use
  // (automation/windows/window_host.h) and destroyed with the context.
  std::unordered_map<std::type_index, std::shared_ptr<void>> windows;
  // The embedding networks loaded (SetEnhance "DEM1", "DEM2"), kept so they
  // follow a change of plan.
  KeptNetworks networks;

 private:
  std::unique_ptr<SerialPort> port_;
  std::unique_ptr<TimeDomain> transform_;
};

// The calling thread's context, made (zeroed) on first use.
std::shared_ptr<Context> ThreadContext();
// Gives the calling thread a fresh, zeroed context; objects made afterwards
// use it (tests).
void ResetThreadContext();

// The context's object of type T (a test model, a window), made on first
// use and shared, so that a window can keep its model alive as long as
// itself. A window is destroyed on its own thread, also when the context
// goes with a client thread that never ran it.
void DeleteObjectOnItsThread(QObject* object);
// Set on the application the library made on a GUI thread of its own.
inline constexpr const char* kLibraryGuiThread = "quorlink2.libraryGuiThread";
template <class T>
std::shared_ptr<T> ContextObject(Context& context) {
  auto& slot = context.windows[std::type_index(typeid(T))];
  if (!slot) {
    if constexpr (std::is_base_of_v<QObject, T>) {
      // A window may already be gone with the library's GUI thread (at exit).
      T* object = new T(context);
      slot = std::shared_ptr<void>(object, [guard = QPointer<T>(object)](void*) {
        if (guard) DeleteObjectOnItsThread(guard.data());
      });
    } else {
      slot = std::shared_ptr<void>(new T(context), [](void* p) { delete static_cast<T*>(p); });
    }
  }
  return std::static_pointer_cast<T>(slot);
}

// The calling thread, told apart from every other thread also after it has
// ended: a thread made later may get an ended thread's id, never its mark.
using ThreadMark = std::weak_ptr<const void>;
ThreadMark ThisThread();
bool IsThisThread(const ThreadMark& thread);
// Whether the marked thread has ended.
inline bool Ended(const ThreadMark& thread) { return thread.expired(); }

// Makes the port object every new context uses (tests may substitute one).
using PortFactory = std::unique_ptr<SerialPort> (*)();
void SetPortFactory(PortFactory factory);

}  // namespace qv::lib
