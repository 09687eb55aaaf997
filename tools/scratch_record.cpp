/*
 * Puts sweep record 0 on the instrument and starts continuous output there, sending raw command
 * strings over the engine's link.
 */
#include "tools/scratch_record.h"

#include <string>

#include "link/engine.h"
#include "link/sweep_table.h"

namespace qv {

void WriteSweepRecordZero(Engine& e) {
  // The four-byte header goes in a single send, and each record byte then goes in a send of its
  // own.
  e.link.SendString(std::string("W") + static_cast<char>(kSweepRecordSize) + std::string(1, '\0') + '\x02');
  for (char byte : SweepRecordBytes(e.s.instrument, 0)) e.link.SendString(std::string(1, byte));
}

void SendCwAtPointZero(Engine& e) { e.link.SendString(std::string("Z") + std::string(1, '\0')); }

}  // namespace qv
