/*
 * Builds and checks the 32768-byte EEPROM image. buildEepromImage starts from all 0xFF and writes
 * twelve 10-byte text records: the model and serial overwrite records 0 and 1, and the firmware
 * goes into record 9. It then writes both level tables, indexed by cell and code, and the receiver
 * records derived from the error model's forward transmission term. It finishes with the checksum,
 * so any later change to the image needs fixEepromChecksum afterwards.
 */
#include "emulator/eeprom_image.h"

#include <algorithm>
#include <cmath>

namespace qv::emu {

namespace {

// Text longer than width is cut; shorter text is padded with spaces.
void putText(EepromImage& image, int address, const std::string& text, int width) {
  for (int i = 0; i < width; ++i)
    image[size_t(address + i)] = i < int(text.size()) ? std::uint8_t(text[size_t(i)]) : std::uint8_t(' ');
}

// Stores the clamped value plus 128, which levelTableEntry undoes; e.g. -5 is stored as 123 and
// 200 as 255.
std::uint8_t signedByte(int value) { return std::uint8_t(std::clamp(value, -128, 127) + 128); }

}  // namespace

double levelCellFrequency(int cell) { return 3e6 + 20e6 * (cell - 1); }

double rxCalFrequency(int record) { return 3e6 + 1e6 * record; }

int levelCellFor(double f) {
  // Cells are 20 MHz wide from 3 MHz: 3e6 gives cell 1, 23e6 gives cell 2, and anything below 3
  // MHz clamps to 1.
  const int cell = int(std::floor((f - 3e6) / 20e6)) + 1;
  return std::clamp(cell, 1, kLevelCells);
}

int defaultLevel1(int cell, int code) {
  // Full output falls from +6 dBm at low frequency to +3 dBm at the top;
  // each code step is 1 dB.
  const double f = levelCellFrequency(cell);
  // E.g. cell 1 (3 MHz): 6 - 3 * 3e6 / 3.08e9 rounds to 6, so code 4 gives 2 dBm.
  return int(std::lround(6.0 - 3.0 * f / 3.08e9)) - code;
}

int defaultLevel2(int cell, int code) {
  const double f = levelCellFrequency(cell);
  return int(std::lround(20.0 - 2.0 * f / 3.08e9)) - code;
}

void writeIdentityRecords(EepromImage& image, const Identity& id) {
  putText(image, 0, id.model, 10);
  putText(image, kSerialAddress, id.serial, 10);
}

EepromImage buildEepromImage(const Identity& id, const ErrorModel& model) {
  EepromImage image(kEepromSize, 0xFF);  // erased cells read 255
  const char* records[12] = {"", "", "ZT40-22-01", "ISSUE C", "RX-20417", "SY1-30981",
                             "SY2-30982", "ZT40-22-05", "ISSUE B", "", "PS-7731", "2019-06-14"};
  for (int i = 0; i < 12; ++i) putText(image, 10 * i, records[i], 10);
  putText(image, 90, "FW " + id.firmware, 10);
  writeIdentityRecords(image, id);

  for (int cell = 1; cell <= kLevelCells; ++cell) {
    for (int code = 0; code < kLevelCodes; ++code) {
      const size_t at = size_t((cell - 1) * kLevelCodes + code);
      image[kLevelTable1Address + at] = signedByte(defaultLevel1(cell, code));
      image[kLevelTable2Address + at] = signedByte(defaultLevel2(cell, code));
    }
  }

  // Receiver records: c gives the power b = c * 4 / 255 - 18 dBm at which the
  // port-2 receiver reading a = w / 10 (millivolts) was taken.
  for (int k = 0; k < kRxCalRecords; ++k) {
    const double f = rxCalFrequency(k);
    // c steps by 7 modulo 64 through 96..159; e.g. k = 1 gives c = 103, about -16.38 dBm.
    const int c = 96 + (k * 7) % 64;
    const double powerDbm = c * 4.0 / 255.0 - 18.0;
    const double volts =
        kReferenceVoltsAt0dBm * std::abs(model(f).fwd.et) * std::pow(10.0, powerDbm / 20.0);
    // The reading in millivolts x 10 is clamped to 16 bits and stored high byte first after c.
    const long w = std::clamp(std::lround(volts * 1000.0 * 10.0), 0L, 65535L);
    const size_t at = size_t(kRxCalAddress + 3 * k);
    image[at] = std::uint8_t(c);
    image[at + 1] = std::uint8_t(w >> 8);
    image[at + 2] = std::uint8_t(w & 0xFF);
  }
  image[kRxCalTemperatureAddress] = 100;  // table taken at 100 / 10 + 15 = 25 degC
  image[kRxDcOffsetAddress] = 128;        // no dc-offset correction
  fixEepromChecksum(image);
  return image;
}

std::uint8_t eepromChecksum(const EepromImage& image) {
  unsigned sum = 0;
  // The sum covers bytes 0..32766, so the checksum byte never counts itself.
  for (int i = 0; i < kChecksumAddress; ++i) sum += image[size_t(i)];
  return std::uint8_t(sum & 0xFF);
}

void fixEepromChecksum(EepromImage& image) { image[kChecksumAddress] = eepromChecksum(image); }

bool eepromChecksumOk(const EepromImage& image) {
  // A wrong-sized image fails before any indexing.
  return image.size() == size_t(kEepromSize) && image[kChecksumAddress] == eepromChecksum(image);
}

int levelTableEntry(const EepromImage& image, int table, int cell, int code) {
  // Any table number other than 1 reads table 2.
  const int base = table == 1 ? kLevelTable1Address : kLevelTable2Address;
  return int(image[size_t(base + (cell - 1) * kLevelCodes + code)]) - 128;
}

}  // namespace qv::emu
