/*
 * Builds the per-instrument log's path and lines, and appends to the log. The program folder is
 * made only when a first write fails. folderReported is shared by EnsureProgramFolder and
 * ResetFolderReport, so a folder that cannot be made is reported once until the next reset.
 */
#include "link/instrument_log.h"

#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/date_time.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

std::filesystem::path LogPath(std::int16_t serialNumber) {
  // Serial number 12 gives "0012-log.txt" in the program folder.
  return ProgramFolder() / (Format(serialNumber, "0000") + "-log.txt");
}

std::string LogDate() { return TodayText(); }
std::string LogTime() { return NowTimeText(); }

std::string LogLine(const std::string& head, const std::string& temperature, const std::string& gap,
                    const std::string& date, const std::string& time) {
  PrintLine line;
  line.Text(head).Text(temperature).Text(".").Text(gap).Text(date).Zone().Text(time);
  return line.str() + "\r\n";
}

namespace {
bool folderReported = false;
}  // namespace

void ResetFolderReport() { folderReported = false; }

bool EnsureProgramFolder() {
  if (EnsureFolder(ProgramFolder())) return true;
  // Later failures stay silent; the caller's own write then simply fails.
  if (!folderReported) {
    folderReported = true;
    MsgBox("Cannot create the folder " + ProgramFolder().string() + ". Files will not be saved.",
           MsgButtons::OK, MsgStyle::Exclamation, "VNA Initialisation");
  }
  return false;
}

bool AppendLog(std::int16_t serialNumber, const std::string& text) {
  const auto path = LogPath(serialNumber);
  std::string error;
  // The folder is made only after this write fails. A folder that cannot be made was already
  // reported, so only the second write's failure brings the log message with its error.
  if (AppendToFile(path, text, &error)) return true;
  if (!EnsureProgramFolder()) return false;
  if (AppendToFile(path, text, &error)) return true;
  MsgBox("Cannot write the instrument log " + path.string() + ": " + error, MsgButtons::OK,
         MsgStyle::Exclamation, "Instrument Log");
  return false;
}

}  // namespace qv
