#pragma once
// The library's state: the variables it shares by name and meaning with the
// program (kept in the program's State records) and those only the library
// has. One complete set exists per client thread (see context.h); it starts
// zeroed, and InitVariables puts the settings back to their defaults.
//
// Width differences from the program: Port1Level holds whole dBm only (it is
// set from 16-bit integers); RxOffsetInit is 0 or 1.

#include <cstdint>
#include <string>

#include "link/checked_array.h"
#include "link/state.h"

namespace qv::lib {

// One limit segment of SetLimits / TestLimits.
struct LimitSegment {
  double FreqLow = 0;   // Hz
  double FreqHigh = 0;  // Hz
  float MaxLimit = 0;
  float MinLimit = 0;
  bool operator==(const LimitSegment&) const = default;
};

using LimitSegments = CheckedArray<LimitSegment, 1, 8>;

struct LibraryOnly {
  Flag CommError = kFalse;  // the last awaited reply timed out, or FND found nothing
  Flag TestsDone = kFalse;
  LimitSegments LimitSegS11, LimitSegS21, LimitSegS22, LimitSegS12;
  // Receiver calibration table: (0, j) amplitude, (1, j) level; entries 1..3070 filled.
  CheckedArray2<float, 0, 1, 0, 3072> RxCalTable;
  float RxCalEndByte = 0;   // raw EEPROM byte after the receiver table
  // The last read of the instrument's tables stopped part-way: they are
  // partly another instrument's or none, and nothing may be answered from them.
  Flag TablesNotWhole = kFalse;
  float RxTemperature = 0;  // degrees Celsius
  Flag SmoothingOn = kFalse;
  PointArray MemS11Re, MemS11Im, MemS21Re, MemS21Im, MemS12Re, MemS12Im, MemS22Re, MemS22Im;
  PointArray SmoothBufS11, SmoothBufS21, SmoothBufS12, SmoothBufS22;
  PointArray GdDataS11, GdDataS21, GdDataS12, GdDataS22;
  PointArray GdMemS11, GdMemS21, GdMemS12, GdMemS22;
  Flag GdStaleS11 = kFalse, GdStaleS21 = kFalse, GdStaleS12 = kFalse, GdStaleS22 = kFalse;
  Flag GdMemStaleS11 = kFalse, GdMemStaleS21 = kFalse, GdMemStaleS12 = kFalse, GdMemStaleS22 = kFalse;
  Flag TdStaleS11 = kFalse, TdStaleS21 = kFalse, TdStaleS12 = kFalse, TdStaleS22 = kFalse;
  // The corrected traces before the last memory operation on each parameter,
  // and whether one has been kept since the library started.
  PointArray MathBakS11Re, MathBakS11Im, MathBakS21Re, MathBakS21Im, MathBakS12Re, MathBakS12Im, MathBakS22Re,
      MathBakS22Im;
  Flag MathBakValidS11 = kFalse, MathBakValidS21 = kFalse, MathBakValidS12 = kFalse, MathBakValidS22 = kFalse;
  // Time-domain responses at the client's 1024 times.
  CheckedArray<float, 1, kMaxPoints> TdResultS11, TdResultS21, TdResultS12, TdResultS22;
};

struct LibraryState {
  State shared;  // the program's records, one copy per thread
  LibraryOnly lib;
};

// Puts the library's settings and arrays back to their defaults. Leaves the
// link, the instrument tables, the offset history, the raw arrays and the
// calibration backup alone; talks to no instrument.
void InitVariables(LibraryState& st);

}  // namespace qv::lib
