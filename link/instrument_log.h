#pragma once
// The per-instrument log "NNNN-log.txt" in the program folder: one entry per
// start-up, shutdown, applied calibration and diagnostics run, each carrying
// the receiver temperature text, the date and the time.

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

std::filesystem::path LogPath(std::int16_t serialNumber);

// Date and time as the log shows them: the forms of every file and label.
std::string LogDate();
std::string LogTime();

// "<head><temperature>.<gap><date>" then blanks to the next 14-column stop,
// then the time; CR LF.
std::string LogLine(const std::string& head, const std::string& temperature, const std::string& gap,
                    const std::string& date, const std::string& time);

// Appends the text, creating the folder when missing. A folder that cannot be
// made or a log that cannot be written gives one message; the program goes on.
bool AppendLog(std::int16_t serialNumber, const std::string& text);

// Makes sure the program folder exists. When it cannot be made the user is
// told once per start-up (the caller's own write then fails quietly).
bool EnsureProgramFolder();
// A new start-up may report a folder problem again.
void ResetFolderReport();

}  // namespace qv
