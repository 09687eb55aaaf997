#pragma once
// The read of the tables the instrument keeps in its EEPROM, made once the
// instrument is found: the two synthesiser level tables, the receiver
// calibration records and, for the program, the receiver dc-offset
// correction byte. The program and the automation library read them the
// same way, block after block, each through its own link (so its own flags
// are set), with parameters where the two differ.

#include <functional>
#include <string_view>

#include "link/serial_link.h"

namespace qv {

struct Instrument;

// One deliverable's way of reading EEPROM blocks.
struct BlockExchange {
  // The ready probe: ProbeLine::Clear before the first block, ProbeLine::Check
  // before every later one and after the last, so that it also closes the
  // block before it. Sets the deliverable's flags.
  std::function<ReplyClosing(ProbeLine)> probe;
  std::function<void(std::string_view)> send;
  // One block's reply, not yet proven whole.
  std::function<CollectedReply(int count, double timeoutMs, const ReplyWait& wait)> read;
};

// The program's link as a BlockExchange.
BlockExchange LinkBlockExchange(SerialLink& link);

// Where the two deliverables' reads differ.
struct TableReads {
  // EEPROM bytes per level-table read: 32 (one cell) or 64 (two cells).
  int levelBlockBytes = 64;
  // Each receiver record, 1..3070: its level byte and its amplitude word.
  std::function<void(int record, int level, int amplitude)> rxRecord;
  // The byte that follows the records (the 91st of the last block).
  std::function<void(int)> rxEndByte;
  // Every receiver block was proven whole; runs before the next read goes out.
  std::function<void()> rxWhole;
  // Then read the dc-offset correction byte into RxDcOffsetCorr.
  bool dcCorrection = false;
  // The progress 0..100, shown while a block's reply is on the line.
  std::function<void(int)> progress;
};

// Reads the tables into `ins` (level tables) and through `how`. Each block
// is stored only once the instrument's next answer came alone. A block that
// went unanswered, came back at a length other than its count or was not
// whole ends the reads with its message ("Set Synth Level", "Read RX Cal
// Data", ...); what was proven before it stays stored. True when every
// table was read whole.
bool ReadEepromTables(const BlockExchange& x, Instrument& ins, const TableReads& how);

}  // namespace qv
