#pragma once
// The record of every command the emulator received.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::emu {

struct ReceivedCommand {
  std::string name;                // "Q", "*IDN?", "P", "EE", "W", "YO", "Y8", ...; "?" for a byte no command starts with
  std::vector<std::uint8_t> args;  // argument bytes in order (header and data)
  double timeMs = 0.0;             // since the emulator started
  bool duringSweep = false;        // arrived while a sweep was streaming ("O", or ignored bytes)

  // "P 64 4 0", "Q", "W 125 0 2 [125]": the name and its argument bytes in
  // decimal; the data of "W", "EE" and "N" is shown as its length in
  // brackets unless `full` is set.
  std::string text(bool full = false) const;
};

// One line per command, each ending in a newline.
std::string transcriptText(const std::vector<ReceivedCommand>& commands, bool full = false);

}  // namespace qv::emu
