#pragma once
// The library's serial port: the SerialPort interface over a plain POSIX
// terminal. The library runs on its clients' threads, which are not Qt
// threads, so it does without Qt's port (which needs a Qt thread for its
// notifiers). The port table is the program's (PortDevicePath).
//
// A port is held exclusively: a second open of the same device, from this
// process or another, fails while the first stays open, as a port held by
// one client thread cannot be taken by another.

#include <memory>

#include "platform/serial_port.h"

namespace qv::lib {

std::unique_ptr<SerialPort> MakeLinkPort();

}  // namespace qv::lib
