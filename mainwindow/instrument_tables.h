#pragma once
// Tables copied from the instrument's EEPROM at every start-up: the two
// synthesiser level tables, the receiver calibration records (written to
// "RXCal.dat" for the utilities) and the receiver dc-offset correction.

#include <filesystem>
#include <functional>

namespace qv {

struct Engine;

// Reads the tables; `progress` receives 0..100. Failures are reported with a
// message and end the reads; what was read so far stays. The receiver file is
// replaced only when every record was read, so a failed read keeps the old
// one. `folderMissing` runs when the file's folder cannot be made.
void ReadInstrumentCalData(Engine& e, const std::filesystem::path& rxCalFile,
                           const std::function<void(int)>& progress,
                           const std::function<void()>& folderMissing = [] {});

}  // namespace qv
