#pragma once
// The instrument routines the program and the automation library share:
// each exists once, here, and each deliverable calls it with its own probe,
// sender and reply reader (so its own flags are set as its other reads set
// them), and with parameters where the two differ.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "link/serial_link.h"

namespace qv {

struct Instrument;
struct InstrumentHolds;

// One deliverable's way of talking to the instrument.
struct Exchange {
  // The ready probe: true when the instrument answered it alone.
  std::function<bool()> probe;
  std::function<void(std::string_view)> send;
  // One reply, closed before it is returned: it is whole only when the
  // instrument's answer to the next probe came alone.
  std::function<CollectedReply(int count, double timeoutMs, const ReplyWait& wait)> read;
};

// The program's link as an Exchange.
Exchange LinkExchange(SerialLink& link);
// The program's link reading one reply, its NoResponse the reply's failure:
// closed at once (ReadReply), or left to the caller's next probe
// (ReadUnclosedReply).
std::function<CollectedReply(int count, double timeoutMs, const ReplyWait& wait)> LinkReader(SerialLink& link,
                                                                                            bool closed);

// "C" (the caller has probed): the receiver dc offsets, two words each the
// sum of 256 samples. They are stored, smoothed, only from a whole reply
// whose words the instrument can send; false otherwise, with nothing
// stored.
bool ReadRxOffsets(const Exchange& x, Instrument& ins);

// "Y9" after a probe: the synthesiser lock byte. Nothing when the probe or
// the reply failed: a byte behind the answer makes it no answer. A failed
// reply leaves nothing known of what the instrument holds (`holds`).
std::optional<int> ReadLockStatus(const Exchange& x, double timeoutMs, InstrumentHolds& holds);

// One receiver's level after a probe: the averaging raised to
// `testAverages`, the I and Q words ("Y0"/"Y1" of the reference receiver,
// "Y2"/"Y3" of the test receiver) in volts less `offset`, then the
// averaging given back (`keptAverages`). Each word is closed by the
// instrument's next answer before anything else is sent, so a byte that is
// not the instrument's cannot shift the word after it. `holds` learns the
// count the instrument is left with; a word that failed leaves nothing known.
struct LevelWords {
  // The probe went unanswered: nothing was sent.
  bool noAnswer = false;
  // A word went unanswered, or was not whole or not one the instrument can
  // send: no level may come of this reading. The words after it are not
  // asked for.
  bool refused = false;
  double i = 0, q = 0;
  bool Read() const { return !noAnswer && !refused; }
};
LevelWords ReadLevelWords(const Exchange& x, bool reference, int testAverages, int keptAverages, double offset,
                          double timeoutMs, InstrumentHolds& holds);

// The four-character serial number at EEPROM address 10, after a probe; 0
// when the probe or the reply failed or the reply is not a number. With
// `blanksAllowed` the number may be padded with blanks. A failed reply
// leaves nothing known of what the instrument holds (`holds`).
std::int16_t ReadSerialNumber(const Exchange& x, bool blanksAllowed, InstrumentHolds& holds);

}  // namespace qv
