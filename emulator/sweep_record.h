#pragma once
// Reading the 22-byte point records of the sweep memory the way the
// instrument's controller does: the synthesiser counter words, the reference
// clock tuning words and the band bits give back the frequency of the point,
// and the level bytes give the level codes.

#include <array>
#include <cstdint>
#include <string>

namespace qv::emu {

inline constexpr int kRecordSize = 22;
inline constexpr int kSweepMemorySize = 32768;
inline constexpr int kOffsetRecordAddress = 32738;  // the 20 MHz record of "C"

using RecordBytes = std::array<std::uint8_t, kRecordSize>;

// One synthesiser counter word split into its fields.
struct CounterWord {
  std::uint32_t raw = 0;  // 24 bits
  std::uint32_t n = 0;    // counter value: quotient * 32 + remainder
  int rangeBit = 0;
  bool wellFormed = false;  // constant bits 0-1 = 1, bit 7 and bits 22-23 clear
};

CounterWord decodeCounterWord(std::uint32_t word24);

// What the instrument makes of one record.
struct DecodedRecord {
  double freqHz = 0.0;   // output frequency at port 1
  int band = 0;          // 1, 2 or 3; 0 when the band bits are invalid
  int level1Code = 0;    // low five bits of level byte 1
  int level2Code = 0;    // low five bits of level byte 2
  double ref1Hz = 0.0, ref2Hz = 0.0;             // reference clocks
  double fA = 0.0, fB = 0.0, fC = 0.0, fD = 0.0;  // synthesisers, Hz
  bool locked = false;   // every check passed; otherwise the point has no signal
  std::string problem;   // why it is not locked (empty when locked)
};

// Decodes one record. The frequency is always filled in when the band bits
// are valid, even when a consistency check fails, so a test can see what a
// wrong record would have measured.
DecodedRecord decodeSweepRecord(const RecordBytes& record);

// Band bits carried in both level bytes (bits 5 and 6).
int bandFromLevelByte(std::uint8_t levelByte);  // 1, 2, 3, or 0 when invalid

}  // namespace qv::emu
