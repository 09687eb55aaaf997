#pragma once
// The probes of the shared P1dB / AM-to-PM level sweep as a calibration
// makes them, and the places the instrument falls silent at, for the
// program's and the library's tests of that sweep alike.
#include <string>

#include "emulator/faults.h"

namespace qv::testing::level_sweep {

// The plan's header: what every load of it sends first.
inline const std::string kPlanHeader = "W 2 0 0 [2]";

// The probes of a calibration, counted from its first: its own before the
// sweep, the temperature's and the one closing that reply; then, for each
// level k = 0 .. 20 (-k dBm) and k = 21 for the user's level put back, the
// level command's own probe, the probe after the level, the one after the
// point selection and the one closing the reading.
enum class Probe { LevelCommand = 1, AfterLevel, AfterSelection, ClosingReading };
constexpr int kUsersLevel = 21;
inline int ProbeNumber(int k, Probe which) { return 3 + 4 * k + static_cast<int>(which); }

// Where the instrument falls silent: one probe after the level sweep changed
// the point's level, the instrument answering again from the next.
struct Silence {
  const char* name;
  int k;
  Probe which;
  emu::Fault Fault() const { return emu::Fault::noReply("Q", 1).skipping(ProbeNumber(k, which) - 1); }
  // The readings the instrument was asked for up to the silence.
  long Readings() const { return which == Probe::ClosingReading ? k + 1 : k; }
};

inline const Silence kSilences[] = {
    {"the probe after the 0 dBm level", 0, Probe::AfterLevel},
    {"the probe after the point selection at -3 dBm", 3, Probe::AfterSelection},
    {"the probe closing the reading at -10 dBm", 10, Probe::ClosingReading},
    {"the level command's own probe at -15 dBm", 15, Probe::LevelCommand},
    {"the probe after the -20 dBm level", 20, Probe::AfterLevel},
    {"the level command's own probe with the user's level", kUsersLevel, Probe::LevelCommand},
    {"the probe after the user's level went back", kUsersLevel, Probe::AfterLevel},
};

}  // namespace qv::testing::level_sweep
