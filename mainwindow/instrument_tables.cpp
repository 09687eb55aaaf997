/*
 * Opens the link and reads the EEPROM tables, with callbacks that append the receiver records to
 * an in-memory text. That text is written to the receiver file once the read reports the records
 * whole.
 */
#include "mainwindow/instrument_tables.h"

#include <functional>
#include <string>

#include "link/eeprom_tables.h"
#include "link/engine.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

void ReadInstrumentCalData(Engine& e, const std::filesystem::path& rxCalFile,
                           const std::function<void(int)>& showProgress, const std::function<void()>& folderMissing) {
  e.link.EnsurePortOpen();
  showProgress(0);
  std::string file;
  // Only presizes the buffer; further text still grows it.
  file.reserve(6141 * 10);
  TableReads how;
  how.levelBlockBytes = 64;
  how.dcCorrection = true;
  how.progress = showProgress;
  // Each record adds amplitude / 10, then level * 4 / 255 - 18, each on its own CRLF line:
  // amplitude 125 and level 255 give 12.5 and -14.
  how.rxRecord = [&file](int, int level, int amplitude) {
    file += PrintNumber(amplitude / 10.0) + "\r\n";
    file += PrintNumber(level * 4.0 / 255.0 - 18) + "\r\n";
  };
  how.rxEndByte = [&file](int b) { file += PrintNumber(b) + "\r\n"; };
  // The file is written once its last block is proven whole, by the probe
  // of the dc read, before that read goes out.
  how.rxWhole = [&file, &rxCalFile, &folderMissing] {
    std::string error;
    // The folder is made only after a first write fails. folderMissing runs when the folder cannot
    // be made, and a second write failure is shown to the user.
    if (ReplaceFileAtomically(rxCalFile, file, &error)) return;
    if (!EnsureFolder(rxCalFile.parent_path())) {
      folderMissing();
    } else if (!ReplaceFileAtomically(rxCalFile, file, &error)) {
      MsgBox("Cannot write " + rxCalFile.string() + ": " + error, MsgButtons::OK, MsgStyle::Exclamation,
             "Read RX Cal Data");
    }
  };
  ReadEepromTables(LinkBlockExchange(e.link), e.s.instrument, how);
}

}  // namespace qv
