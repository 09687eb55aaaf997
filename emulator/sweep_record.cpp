#include "emulator/sweep_record.h"

#include <cmath>

namespace qv::emu {

namespace {

constexpr double kTwo32 = 4294967296.0;
constexpr double kTuningClockHz = 400e6;  // clock of the reference-word synthesis
constexpr double kCounterRatio = 280.0;   // reference divides by 280 per counter step
constexpr double kToleranceHz = 1e3;

std::uint32_t be32(const RecordBytes& r, int at) {
  return (std::uint32_t(r[at]) << 24) | (std::uint32_t(r[at + 1]) << 16) |
         (std::uint32_t(r[at + 2]) << 8) | std::uint32_t(r[at + 3]);
}

std::uint32_t be24(const RecordBytes& r, int at) {
  return (std::uint32_t(r[at]) << 16) | (std::uint32_t(r[at + 1]) << 8) | std::uint32_t(r[at + 2]);
}

// Expected range bit for a synthesiser frequency; near the threshold both
// values are accepted because the program compares a rounded double.
bool rangeBitFits(int bit, double freqHz, double thresholdHz) {
  if (std::fabs(freqHz - thresholdHz) < kToleranceHz) return true;
  return bit == (freqHz > thresholdHz ? 1 : 0);
}

}  // namespace

CounterWord decodeCounterWord(std::uint32_t w) {
  CounterWord c;
  c.raw = w & 0xFFFFFFu;
  std::uint32_t quotient = (w >> 8) & 0x1FFFu;
  std::uint32_t remainder = (w >> 2) & 0x1Fu;
  c.n = quotient * 32u + remainder;
  c.rangeBit = int((w >> 21) & 1u);
  c.wellFormed = (w & 3u) == 1u && (w & 0x80u) == 0u && (w >> 22) == 0u;
  return c;
}

int bandFromLevelByte(std::uint8_t levelByte) {
  switch ((levelByte >> 5) & 3) {
    case 0: return 1;
    case 3: return 2;
    case 1: return 3;
    default: return 0;
  }
}

DecodedRecord decodeSweepRecord(const RecordBytes& r) {
  DecodedRecord d;
  d.level1Code = r[14] & 31;
  d.level2Code = r[21] & 31;
  d.band = bandFromLevelByte(r[14]);

  d.ref1Hz = double(be32(r, 0)) * kTuningClockHz / kTwo32;
  d.ref2Hz = double(be32(r, 4)) * kTuningClockHz / kTwo32;
  const CounterWord a = decodeCounterWord(be24(r, 8));
  const CounterWord b = decodeCounterWord(be24(r, 11));
  const CounterWord c = decodeCounterWord(be24(r, 15));
  const CounterWord dd = decodeCounterWord(be24(r, 18));
  d.fA = d.ref1Hz * a.n / kCounterRatio;
  d.fB = d.ref1Hz * b.n / kCounterRatio;
  d.fC = d.ref2Hz * c.n / kCounterRatio;
  d.fD = d.ref2Hz * dd.n / kCounterRatio;

  auto fail = [&d](std::string why) {
    if (d.problem.empty()) d.problem = std::move(why);
  };

  // The frequency: in band 1 synthesisers B and A differ by exactly f; in
  // bands 2 and 3 synthesiser A runs at 2f or f. The second pair (D and C, or
  // C alone) is offset by the IF and is used as a check.
  double check = 0.0;
  switch (d.band) {
    case 1:
      d.freqHz = d.fB - d.fA;
      check = (d.fD - d.fC) - 950e3;
      break;
    case 2:
      d.freqHz = d.fA / 2.0;
      check = (d.fC - 1.9e6) / 2.0;
      break;
    case 3:
      d.freqHz = d.fA;
      check = d.fC - 950e3;
      break;
    default:
      fail("invalid band bits");
      break;
  }

  if (d.band != 0) {
    if ((r[21] & 0x60) != (r[14] & 0x60)) fail("band bits of the two level bytes differ");
    if (!(a.wellFormed && b.wellFormed && c.wellFormed && dd.wellFormed)) fail("malformed counter word");
    if (d.ref1Hz <= 0.0 || d.ref2Hz <= 0.0) fail("zero reference word");
    if (std::fabs(check - d.freqHz) > kToleranceHz) fail("second synthesiser pair disagrees");
    const double f = d.freqHz;
    const bool bandFits = (d.band == 1 && f < 800e6 + kToleranceHz) ||
                          (d.band == 2 && f >= 800e6 - kToleranceHz && f < 1.6e9 + kToleranceHz) ||
                          (d.band == 3 && f >= 1.6e9 - kToleranceHz);
    if (!bandFits) fail("band bits do not fit the frequency");
    if (f < 1e6 || f > 3.2e9) fail("frequency out of range");
    if (!rangeBitFits(a.rangeBit, d.fA, 3100e6) || !rangeBitFits(b.rangeBit, d.fB, 3350e6) ||
        !rangeBitFits(c.rangeBit, d.fC, 3100e6) || !rangeBitFits(dd.rangeBit, d.fD, 3350e6))
      fail("range bit does not fit the synthesiser frequency");
  }
  d.locked = d.problem.empty();
  return d;
}

}  // namespace qv::emu
