/*
 * Turns one sweep point into the bytes the emulated receiver sends back. stimulus decodes a record
 * into frequency, lock state and port-1 level; forward and reverse put that stimulus through the
 * connected device and the error model to get complex receiver voltages; adcWord adds the dc
 * offset, scales, clips and sums samples; put packs each sum as a 24-bit big-endian word. The
 * record builders emit these words in fixed I/Q orders, and adcWord draws from the shared
 * generator rng_ whenever noise is on, so the order of calls decides which noise each word gets.
 */
#include "emulator/readings.h"

#include <algorithm>
#include <cmath>

namespace qv::emu {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The reference receiver samples the source behind its own path; its phase
// turns with frequency, differently for the two source positions.
cplx referencePath(double f, bool forward) {
  const double delay = forward ? 0.9e-9 : 1.05e-9;
  const double phase0 = forward ? 0.3 : -0.45;
  // The magnitude is kReferenceVoltsAt0dBm at every frequency; only the phase depends on f, and
  // the callers scale it by the level.
  return std::polar(kReferenceVoltsAt0dBm, phase0 - 2.0 * kPi * f * delay);
}

}  // namespace

// rng_ starts from seed 1 until reseed applies receiver.noiseSeed; equal seeds then give equal
// noise sequences.
ReadingModel::ReadingModel() : errorModel(defaultErrorModel()), rng_(1) {}

void ReadingModel::reseed() { rng_.seed(receiver.noiseSeed); }

Stimulus ReadingModel::stimulus(const RecordBytes& record, const EepromImage& eeprom) const {
  const DecodedRecord d = decodeSweepRecord(record);
  Stimulus s;
  s.freqHz = d.freqHz;
  s.locked = d.locked;
  s.levelDbm = levelTableEntry(eeprom, 1, levelCellFor(d.freqHz), d.level1Code);
  return s;
}

ReceiverVolts ReadingModel::forward(const Stimulus& s) const {
  // An unlocked point yields all-zero voltages, so its ADC words carry only the receivers' dc
  // offsets.
  if (!s.locked) return {};
  const SParams dut = connection.at(s.freqHz, s.levelDbm);
  const RawRatios raw = applyErrorTerms(errorModel(s.freqHz), dut);
  ReceiverVolts v;
  // dBm becomes a voltage factor: at -6 dBm the reference is scaled by 10^(-6/20) ≈ 0.501.
  v.ref = referencePath(s.freqHz, true) * std::pow(10.0, s.levelDbm / 20.0);
  v.port1 = v.ref * raw.s11;
  v.port2 = v.ref * raw.s21;
  return v;
}

ReceiverVolts ReadingModel::reverse(const Stimulus& s) const {
  if (!s.locked) return {};
  const SParams dut = connection.at(s.freqHz, s.levelDbm);
  const RawRatios raw = applyErrorTerms(errorModel(s.freqHz), dut);
  ReceiverVolts v;
  v.ref = referencePath(s.freqHz, false) * std::pow(10.0, s.levelDbm / 20.0);
  // With the source at port 2, port 2 carries the reflected wave (S22) and port 1 the transmitted
  // one (S12).
  v.port2 = v.ref * raw.s22;
  v.port1 = v.ref * raw.s12;
  return v;
}

double ReadingModel::sampleScale(double volts) const { return (volts + kAdcOffset) / kAdcFullScale * 65535.0; }

std::uint32_t ReadingModel::adcWord(double volts, bool reference, int averages) {
  // Capping at 256 keeps the sum within three bytes: 256 × 65535 = 16,776,960, below 2^24.
  averages = std::clamp(averages, 1, 256);
  const double v = volts + (reference ? receiver.refOffsetVolts : receiver.testOffsetVolts);
  const double s = sampleScale(v);
  // With neither noise nor rounding, every sample is equal, so one clipped sample times the count
  // gives the sum with a single rounding.
  if (!receiver.quantiseSamples && receiver.noiseVolts <= 0.0) {
    const double sum = std::clamp(s, 0.0, 65535.0) * averages;
    return std::uint32_t(std::lround(sum));
  }
  // The rms noise is converted from volts to sample units by the same scale sampleScale uses.
  std::normal_distribution<double> noise(0.0, receiver.noiseVolts / kAdcFullScale * 65535.0);
  double sum = 0.0;
  for (int i = 0; i < averages; ++i) {
    double sample = s + (receiver.noiseVolts > 0.0 ? noise(rng_) : 0.0);
    // Each sample is clipped on its own, so a voltage beyond the range saturates every sample, as
    // the test of an overloaded port-2 receiver expects.
    sample = std::clamp(sample, 0.0, 65535.0);
    sum += receiver.quantiseSamples ? std::round(sample) : sample;
  }
  return std::uint32_t(std::lround(sum));
}

void ReadingModel::put(std::vector<std::uint8_t>& out, double volts, bool reference, int averages) {
  const std::uint32_t w = adcWord(volts, reference, averages);
  out.push_back(std::uint8_t(w >> 16));
  out.push_back(std::uint8_t(w >> 8));
  out.push_back(std::uint8_t(w));
}

std::vector<std::uint8_t> ReadingModel::offsetReply() {
  std::vector<std::uint8_t> out;
  // Zero volts means each word is the offset alone; with the default 0.012 V reference offset one
  // sample is about 32925, summed 256 times.
  put(out, 0.0, true, 256);
  put(out, 0.0, false, 256);
  return out;
}

std::vector<std::uint8_t> ReadingModel::temperatureReply() const {
  // At the default 25 °C: (1.225 + 2.45) × 1024 / 5 = 752.64, sent as 753, high byte first.
  const double word = (receiver.temperatureC * 0.049 + 2.45) * 1024.0 / 5.0;
  const long w = std::clamp(std::lround(word), 0L, 65535L);
  return {std::uint8_t(w >> 8), std::uint8_t(w & 0xFF)};
}

std::vector<std::uint8_t> ReadingModel::record12(const Stimulus& s, TestReceiver test, int averages) {
  const ReceiverVolts v = forward(s);
  const cplx t = test == TestReceiver::Port1 ? v.port1 : v.port2;
  std::vector<std::uint8_t> out;
  // Word order: reference I, test I, reference Q, test Q.
  put(out, v.ref.real(), true, averages);
  put(out, t.real(), false, averages);
  put(out, v.ref.imag(), true, averages);
  put(out, t.imag(), false, averages);
  return out;
}

std::vector<std::uint8_t> ReadingModel::record18(const Stimulus& s, int averages) {
  const ReceiverVolts v = forward(s);
  std::vector<std::uint8_t> out;
  // Word order: reference, port 2, port 1 for I, then the same three for Q.
  put(out, v.ref.real(), true, averages);
  put(out, v.port2.real(), false, averages);
  put(out, v.port1.real(), false, averages);
  put(out, v.ref.imag(), true, averages);
  put(out, v.port2.imag(), false, averages);
  put(out, v.port1.imag(), false, averages);
  return out;
}

std::vector<std::uint8_t> ReadingModel::record36(const Stimulus& s, int averages) {
  // The reverse sweep's six words follow the forward 18 bytes in the same order.
  std::vector<std::uint8_t> out = record18(s, averages);
  const ReceiverVolts v = reverse(s);
  put(out, v.ref.real(), true, averages);
  put(out, v.port2.real(), false, averages);
  put(out, v.port1.real(), false, averages);
  put(out, v.ref.imag(), true, averages);
  put(out, v.port2.imag(), false, averages);
  put(out, v.port1.imag(), false, averages);
  return out;
}

std::vector<std::uint8_t> ReadingModel::channelWord(const Stimulus& s, int channel, TestReceiver test,
                                                    int averages) {
  const ReceiverVolts v = forward(s);
  const cplx t = test == TestReceiver::Port1 ? v.port1 : v.port2;
  std::vector<std::uint8_t> out;
  switch (channel) {
    case 0: put(out, v.ref.real(), true, averages); break;
    case 1: put(out, v.ref.imag(), true, averages); break;
    case 2: put(out, t.real(), false, averages); break;
    // Any channel other than 0, 1 or 2, including negative values, reads the test Q word.
    default: put(out, t.imag(), false, averages); break;
  }
  return out;
}

}  // namespace qv::emu
