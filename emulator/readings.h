#pragma once
// From a sweep-memory record to receiver readings: the stimulus of the point
// (frequency and port-1 level), the device seen through the error model, the
// receiver voltages with their dc offsets, and the ADC words.

#include <cstdint>
#include <random>
#include <vector>

#include "emulator/devices.h"
#include "emulator/eeprom_image.h"
#include "emulator/error_model.h"
#include "emulator/sweep_record.h"

namespace qv::emu {

// The ADC and the analogue parts in front of it.
struct ReceiverSettings {
  double refOffsetVolts = 0.012;    // dc offset of the reference receiver
  double testOffsetVolts = -0.008;  // dc offset of the test receivers (port 1 and port 2)
  bool quantiseSamples = true;      // each 16-bit sample is rounded before summing
  double noiseVolts = 0.0;          // rms noise per sample; 0 = none
  std::uint64_t noiseSeed = 1;
  double temperatureC = 25.0;
};

// Which receiver the 12-byte record of "YJ" and the words of "Y2"/"Y3" read.
enum class TestReceiver { Port1, Port2 };

struct Stimulus {
  double freqHz = 0.0;
  double levelDbm = 0.0;
  bool locked = false;
};

// Complex receiver voltages (without the dc offsets) of one direction.
struct ReceiverVolts {
  cplx ref, port1, port2;
};

inline constexpr double kAdcFullScale = 4.999924;
inline constexpr double kAdcOffset = 2.5;

class ReadingModel {
 public:
  ReadingModel();

  ErrorModel errorModel;
  Connection connection;
  ReceiverSettings receiver;

  void reseed();  // restarts the noise sequence from receiver.noiseSeed

  // The stimulus a record produces; the port-1 level comes from level table 1
  // of the EEPROM image for the record's level code and frequency.
  Stimulus stimulus(const RecordBytes& record, const EepromImage& eeprom) const;

  // Receiver voltages with the source at port 1 (forward) or port 2 (reverse).
  ReceiverVolts forward(const Stimulus& s) const;
  ReceiverVolts reverse(const Stimulus& s) const;

  // One ADC word: the sum of `averages` 16-bit samples of the voltage plus
  // the receiver's dc offset, clipped to the converter's range.
  std::uint32_t adcWord(double volts, bool reference, int averages);

  // The words of "C": both offsets summed over 256 samples.
  std::vector<std::uint8_t> offsetReply();
  // The word of "T".
  std::vector<std::uint8_t> temperatureReply() const;

  // Point records of the sweep triggers and of "YJ".
  std::vector<std::uint8_t> record12(const Stimulus& s, TestReceiver test, int averages);
  std::vector<std::uint8_t> record18(const Stimulus& s, int averages);
  std::vector<std::uint8_t> record36(const Stimulus& s, int averages);
  // One word of "Y0".."Y3": reference I, reference Q, test I, test Q.
  std::vector<std::uint8_t> channelWord(const Stimulus& s, int channel, TestReceiver test, int averages);

 private:
  double sampleScale(double volts) const;  // volts to the 0..65535 sample scale
  std::mt19937_64 rng_;
  void put(std::vector<std::uint8_t>& out, double volts, bool reference, int averages);
};

}  // namespace qv::emu
