#pragma once
// Backup and restore of the analyser's whole 32 KB EEPROM: the engineer's
// identity records, level tables and receiver calibration. An image is only
// ever written to disk or to the instrument when its own checksum holds, and
// a backup file counts as saved only once it reads back as the same image.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.h"

namespace qv {

class Forms;

constexpr int kEepromSize = 32768;
constexpr int kEepromBlock = 128;
using EepromImage = std::vector<std::uint8_t>;  // kEepromSize bytes, index = address

// Sum of bytes 0 to 32766, modulo 256: what the last byte must hold.
int EepromChecksum(const EepromImage& image);
bool EepromChecksumOk(const EepromImage& image);

// The ".bak" text: 4096 lines of eight numbers in print form, CR LF ends.
std::string EepromImageText(const EepromImage& image);
// Reads 32768 values separated by blanks, commas or line ends; anything
// after them is ignored. nullopt for a short file, an empty field or a value
// that is not a whole number from 0 to 255 (never a byte we could write).
std::optional<EepromImage> ParseEepromImageText(std::string_view text);

class EepromBk : public Window {
 public:
  explicit EepromBk(Forms& forms);

  CommandButton* Command1;  // "Back Up"
  CommandButton* Command2;  // "Exit / Abort"
  ProgressBar* ProgressBar1;

  void Command1_Click();
  void Command2_Click();

 private:
  Forms& forms_;
};

class EepromRest : public Window {
 public:
  explicit EepromRest(Forms& forms);

  CommandButton* Command1;  // "Start"
  CommandButton* Command2;  // "Exit / Abort"
  ProgressBar* ProgressBar1;

  void Command1_Click();
  void Command2_Click();

  // True while the image is being written to the instrument.
  bool Writing = false;

 private:
  Forms& forms_;
  // The open dialog proposes the last file chosen; it is used only when
  // chosen again.
  std::string fileName_;
};

}  // namespace qv
