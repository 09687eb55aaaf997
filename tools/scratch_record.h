#pragma once
// Sweep record 0 as a scratch point: the signal generator and the hardware
// diagnostics put a single frequency there and let the instrument output it
// continuously, then put the plan's start frequency back so the next sweep
// finds its plan intact.

namespace qv {

struct Engine;

// Writes record 0 as computed into SynthTable to sweep-memory address 2:
// "W", 22, 0, 2 in one piece, then the 22 bytes one at a time.
void WriteSweepRecordZero(Engine& e);
// "Z" and the byte 0: continuous output at record 0.
void SendCwAtPointZero(Engine& e);

}  // namespace qv
