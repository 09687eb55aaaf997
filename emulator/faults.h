#pragma once
// Misbehaviour the emulator can be told to show, so tests can check how the
// program copes with a silent, slow or confused instrument.

#include <cstdint>
#include <string>
#include <vector>

namespace qv::emu {

struct Fault {
  enum class Kind {
    SilenceAfterBytes,  // send `count` more bytes, then nothing at all
    NoReply,            // the command is executed but not answered
    ShortReply,         // only the first `count` bytes of the reply are sent
    StaleBeforeReply,   // `bytes` go out in front of the reply
    GarbageAfterReply,  // `bytes` go out behind the reply
    DelayedReply,       // the reply starts `delayMs` late
    AbortWithoutXX,     // "O" ends the stream but sends no "XX"
    AbortIgnored,       // "O" is ignored: the stream runs to its end, no "XX"
    Unlocked,           // the synthesisers report no lock and give no signal
    PausedReply,        // the reply stops for `delayMs` after its first `count` bytes, then goes on
    StrayInReply,       // `bytes` go out inside the reply, after its first `count` bytes
    LateTail,           // the reply's last `count` bytes reach the line `delayMs` late; the instrument is idle meanwhile
  };
  Kind kind = Kind::NoReply;
  std::string command;  // the command it applies to ("Q", "P", "YJ", "A", ...); empty: every command
  int times = -1;       // how many times it acts; -1: until cleared
  std::size_t count = 0;
  std::vector<std::uint8_t> bytes;
  double delayMs = 0.0;
  int skip = 0;         // how many of its commands pass unchanged before it acts

  // The same fault, acting only from the (n + 1)-th of its commands on: a
  // delayed answer to probes 3 to 5 of a call is delayedReply("Q", ms, 3).skipping(2).
  Fault skipping(int n) const;

  static Fault silenceAfterBytes(std::size_t n);
  static Fault noReply(std::string command, int times = -1);
  static Fault shortReply(std::string command, std::size_t keep, int times = -1);
  static Fault staleBeforeReply(std::string command, std::vector<std::uint8_t> bytes, int times = 1);
  static Fault garbageAfterReply(std::string command, std::vector<std::uint8_t> bytes, int times = 1);
  static Fault delayedReply(std::string command, double delayMs, int times = -1);
  static Fault abortWithoutXX(int times = -1);
  static Fault abortIgnored(int times = -1);
  static Fault unlocked();
  static Fault pausedReply(std::string command, std::size_t after, double delayMs, int times = -1);
  // `afterBytes` counts the reply's own bytes: 0 puts the stray bytes in
  // front of the first, the reply's length (or more) behind the last.
  static Fault strayInReply(std::string command, std::size_t afterBytes, std::vector<std::uint8_t> bytes,
                            int times = 1);
  // What a serial adaptor does that hands over a reply's last bytes late: the
  // instrument has sent them and is idle, so it acts on the next command at
  // once, but its answer follows them on the line. `lastBytes` counts the
  // reply's own bytes (stray bytes among them go with them); for a sweep at
  // most one point's record.
  static Fault lateTail(std::string command, std::size_t lastBytes, double delayMs, int times = 1);

  std::string describe() const;
};

// Reads a fault from its text form, as used by the control interface:
//   silence-after N | no-reply CMD [TIMES] | short CMD KEEP [TIMES]
//   stale CMD BYTES [TIMES] | garbage CMD BYTES [TIMES] | delay CMD MS [TIMES]
//   abort-no-xx [TIMES] | abort-ignored [TIMES] | unlocked
//   pause CMD BYTES-BEFORE MS [TIMES] | stray CMD BYTES-BEFORE BYTES [TIMES]
//   late CMD LAST-BYTES MS [TIMES]
// Any of them may end with "after N": the first N of its commands pass
// unchanged (Fault::skipping).
// BYTES is a comma-separated list of byte values (decimal or 0x..) or a text
// in double quotes. Throws std::invalid_argument with a reason.
Fault parseFault(const std::string& text);

// BYTES as above: "1,2,0x58" or "\"text\"". Throws std::invalid_argument.
std::vector<std::uint8_t> parseByteList(const std::string& text);

}  // namespace qv::emu
