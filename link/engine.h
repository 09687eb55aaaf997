#pragma once
// What the measurement routines work on: the shared state, the serial link,
// the windows' services and the display conversion with the state it keeps
// between points. One of these exists per program; tests build their own
// around an emulator and a recording front end.

#include "link/display_format.h"
#include "link/frontend.h"
#include "link/serial_link.h"
#include "link/state.h"

namespace qv {

struct Engine {
  State& s;
  SerialLink& link;
  Frontend& ui;
  DisplayConverter& display;
};

}  // namespace qv
