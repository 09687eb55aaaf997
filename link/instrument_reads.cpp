#include "link/instrument_reads.h"

#include <algorithm>
#include <string>

#include "link/instrument_holds.h"
#include "link/rx_offset.h"
#include "link/state.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// The instrument sums this many samples into each offset word of "C".
constexpr int kOffsetSamples = 256;
constexpr double kOffsetReplyMs = 2000;
constexpr double kSerialReplyMs = 100;

std::string ClampedByte(int b) { return std::string(1, static_cast<char>(std::clamp(b, 0, 255))); }

}  // namespace

Exchange LinkExchange(SerialLink& link) {
  Exchange x;
  x.probe = [&link] {
    link.CheckReady();
    return !link.NoResponse();
  };
  x.send = [&link](std::string_view text) { link.SendString(text); };
  x.read = LinkReader(link, true);
  return x;
}

std::function<CollectedReply(int, double, const ReplyWait&)> LinkReader(SerialLink& link, bool closed) {
  return [&link, closed](int count, double timeoutMs, const ReplyWait& wait) {
    CollectedReply r;
    r.bytes = closed ? link.ReadReply(count, timeoutMs, wait) : link.ReadUnclosedReply(count, timeoutMs, wait);
    r.noResponse = link.NoResponse();
    return r;
  };
}

bool ReadRxOffsets(const Exchange& x, Instrument& ins) {
  x.send("C");
  ReplyWait words;
  words.wordAverages = kOffsetSamples;
  const CollectedReply r = x.read(6, kOffsetReplyMs, words);
  if (r.Failed() || r.bytes.size() != 6) return false;
  StoreRxOffsetReading(ins, r.bytes);
  return true;
}

std::optional<int> ReadLockStatus(const Exchange& x, double timeoutMs, InstrumentHolds& holds) {
  // "Y9" changes nothing: an unanswered probe leaves everything as held.
  if (!x.probe()) return std::nullopt;
  x.send("Y9");
  const CollectedReply r = x.read(1, timeoutMs, {});
  if (r.Failed() || r.bytes.size() != 1) {
    // The instrument may have been reset, or still be sending.
    holds.Forget();
    return std::nullopt;
  }
  return static_cast<unsigned char>(r.bytes[0]);
}

LevelWords ReadLevelWords(const Exchange& x, bool reference, int testAverages, int keptAverages, double offset,
                          double timeoutMs, InstrumentHolds& holds) {
  LevelWords w;
  if (!x.probe()) {
    w.noAnswer = true;
    return w;
  }
  x.send("Y8" + ClampedByte(testAverages));
  holds.averages = 0;
  auto word = [&](const char* command, double& volts) {
    if (w.refused) return;
    x.send(command);
    ReplyWait oneWord;
    oneWord.wordAverages = testAverages;
    const CollectedReply r = x.read(3, timeoutMs, oneWord);
    // A short or shifted word would decode as a plausible level.
    if (r.Failed() || r.bytes.size() != 3) {
      w.refused = true;
      // The instrument may have been reset, or still be sending.
      holds.Forget();
      return;
    }
    const auto b = [&](std::size_t k) { return static_cast<double>(static_cast<unsigned char>(r.bytes[k])); };
    volts = AdcToVolts(b(0), b(1), b(2), testAverages) - offset;
  };
  word(reference ? "Y0" : "Y2", w.i);
  word(reference ? "Y1" : "Y3", w.q);
  x.send("Y8" + ClampedByte(keptAverages));
  if (w.refused) return w;
  // The instrument answered behind the raised count, so it takes the count
  // given back too.
  holds.averages = std::clamp(keptAverages, 0, 255);
  return w;
}

std::int16_t ReadSerialNumber(const Exchange& x, bool blanksAllowed, InstrumentHolds& holds) {
  if (!x.probe()) return 0;
  x.send(std::string("P\x04\x00\x0a", 4));
  const CollectedReply r = x.read(4, kSerialReplyMs, {});
  if (r.Failed() || r.bytes.size() != 4) holds.Forget();
  const std::string& s = r.bytes;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool form = s.size() == 4 && std::any_of(s.begin(), s.end(), digit) &&
                    std::all_of(s.begin(), s.end(), [&](char c) { return digit(c) || (blanksAllowed && c == ' '); });
  if (r.Failed() || !form) return 0;
  return CInt(Int(Val(s)));
}

}  // namespace qv
