#pragma once
// The instrument's 32 KB EEPROM: identity records, the two synthesiser level
// tables, the receiver calibration records, the receiver-table temperature
// byte, the dc-offset correction byte and the checksum in the last byte.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/error_model.h"

namespace qv::emu {

inline constexpr int kEepromSize = 32768;
inline constexpr int kSerialAddress = 10;
inline constexpr int kLevelTable1Address = 1024;
inline constexpr int kLevelTable2Address = 5888;
inline constexpr int kLevelCells = 149;
inline constexpr int kLevelCodes = 32;
inline constexpr int kRxCalAddress = 11008;
inline constexpr int kRxCalRecords = 3070;
inline constexpr int kRxCalTemperatureAddress = 20218;
inline constexpr int kRxDcOffsetAddress = 20219;
inline constexpr int kChecksumAddress = 32767;

using EepromImage = std::vector<std::uint8_t>;  // kEepromSize bytes

struct Identity {
  std::string model = "ZT40-22-07";  // answer to "*IDN?" (plus CR LF) and identity record 1
  std::string serial = "0417";       // four digits at EEPROM address 10
  std::string firmware = "1.2";      // answer to "V", three characters
};

// Frequency of level-table cell i (1..149) and of receiver record k (0..3069).
double levelCellFrequency(int cell);
double rxCalFrequency(int record);
// The cell the instrument uses for a frequency (the program's rule, clamped
// to 1..149).
int levelCellFor(double freqHz);

// Level the default hardware gives at port 1 for a level code in a cell, in
// dBm (table 1), and the level of the second control (table 2).
int defaultLevel1(int cell, int code);
int defaultLevel2(int cell, int code);

// Amplitude in volts of the reference receiver at 0 dBm source level.
inline constexpr double kReferenceVoltsAt0dBm = 0.891;

// Builds a complete image for the identity; the receiver calibration records
// describe the port-2 receiver of the given error model (the reading, in
// millivolts x 10, that a given incident power produces).
EepromImage buildEepromImage(const Identity& id, const ErrorModel& model);

// Writes identity records 1 and 2 (model and serial number), leaves the
// checksum alone.
void writeIdentityRecords(EepromImage& image, const Identity& id);

std::uint8_t eepromChecksum(const EepromImage& image);  // sum of bytes 0..32766 mod 256
void fixEepromChecksum(EepromImage& image);
bool eepromChecksumOk(const EepromImage& image);

// A level-table entry as the program reads it: byte - 128.
int levelTableEntry(const EepromImage& image, int table, int cell, int code);

}  // namespace qv::emu
