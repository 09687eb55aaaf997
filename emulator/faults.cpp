/*
 * Builds Fault values through named constructors that fill only the fields each kind uses, and
 * converts faults to and from a one-line text form. parseFault splits the text into words, keeping
 * a quoted byte text as one word. It strips a trailing "after N", lets parseAction pick the
 * constructor by the first word, then applies skipping. describe goes the other way through
 * ActionText and leaves out a count equal to the default parseAction would assume, so a described
 * fault parses back to the same text.
 */
#include "emulator/faults.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace qv::emu {

// times keeps the struct's default of -1, so the silence lasts until the faults are cleared.
Fault Fault::silenceAfterBytes(std::size_t n) {
  Fault f;
  f.kind = Kind::SilenceAfterBytes;
  f.count = n;
  return f;
}

Fault Fault::noReply(std::string command, int times) {
  Fault f;
  f.kind = Kind::NoReply;
  f.command = std::move(command);
  f.times = times;
  return f;
}

// count is the number of reply bytes kept, not a number of replies.
Fault Fault::shortReply(std::string command, std::size_t keep, int times) {
  Fault f;
  f.kind = Kind::ShortReply;
  f.command = std::move(command);
  f.count = keep;
  f.times = times;
  return f;
}

Fault Fault::staleBeforeReply(std::string command, std::vector<std::uint8_t> bytes, int times) {
  Fault f;
  f.kind = Kind::StaleBeforeReply;
  f.command = std::move(command);
  f.bytes = std::move(bytes);
  f.times = times;
  return f;
}

Fault Fault::garbageAfterReply(std::string command, std::vector<std::uint8_t> bytes, int times) {
  Fault f;
  f.kind = Kind::GarbageAfterReply;
  f.command = std::move(command);
  f.bytes = std::move(bytes);
  f.times = times;
  return f;
}

Fault Fault::delayedReply(std::string command, double delayMs, int times) {
  Fault f;
  f.kind = Kind::DelayedReply;
  f.command = std::move(command);
  f.delayMs = delayMs;
  f.times = times;
  return f;
}

Fault Fault::abortWithoutXX(int times) {
  Fault f;
  f.kind = Kind::AbortWithoutXX;
  f.times = times;
  return f;
}

Fault Fault::abortIgnored(int times) {
  Fault f;
  f.kind = Kind::AbortIgnored;
  f.times = times;
  return f;
}

// command stays empty and times stays -1, so the fault covers every command until cleared.
Fault Fault::unlocked() {
  Fault f;
  f.kind = Kind::Unlocked;
  return f;
}

// count means bytes sent before the pause here; strayInReply and lateTail reuse the same field
// with their own meanings.
Fault Fault::pausedReply(std::string command, std::size_t after, double delayMs, int times) {
  Fault f;
  f.kind = Kind::PausedReply;
  f.command = std::move(command);
  f.count = after;
  f.delayMs = delayMs;
  f.times = times;
  return f;
}

Fault Fault::strayInReply(std::string command, std::size_t afterBytes, std::vector<std::uint8_t> bytes, int times) {
  Fault f;
  f.kind = Kind::StrayInReply;
  f.command = std::move(command);
  f.count = afterBytes;
  f.bytes = std::move(bytes);
  f.times = times;
  return f;
}

Fault Fault::lateTail(std::string command, std::size_t lastBytes, double delayMs, int times) {
  Fault f;
  f.kind = Kind::LateTail;
  f.command = std::move(command);
  f.count = lastBytes;
  f.delayMs = delayMs;
  f.times = times;
  return f;
}

// Copies every field and changes only skip; n is not checked here, but parseFault rejects a
// negative count before calling this.
Fault Fault::skipping(int n) const {
  Fault f = *this;
  f.skip = n;
  return f;
}

namespace {

// Joins decimal values with commas, e.g. {0, 255} gives "0,255", which parseByteList reads back. A
// fault parsed from a quoted text is shown as numbers: "R" comes out as "82".
std::string bytesText(const std::vector<std::uint8_t>& bytes) {
  std::string s;
  for (size_t i = 0; i < bytes.size(); ++i) s += (i ? "," : "") + std::to_string(bytes[i]);
  return s;
}

}  // namespace

std::vector<std::uint8_t> parseByteList(const std::string& text) {
  std::vector<std::uint8_t> out;
  // Each character between the quotes becomes one byte, with no escapes. This branch returns
  // before the empty check below, so two bare quotes give an empty list.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
    for (size_t i = 1; i + 1 < text.size(); ++i) out.push_back(std::uint8_t(text[i]));
    return out;
  }
  std::istringstream in(text);
  std::string item;
  // Splitting on ',' makes "1,,2" yield an empty item, which stoul rejects and which then becomes
  // invalid_argument.
  while (std::getline(in, item, ',')) {
    size_t used = 0;
    unsigned long v = 0;
    try {
      // Base 0 accepts decimal, "0x58" hex and leading-zero octal.
      v = std::stoul(item, &used, 0);
    } catch (const std::exception&) {
      throw std::invalid_argument("not a byte value: " + item);
    }
    // Trailing text such as "12x" leaves used short of the item's length; a value such as 300 is
    // over 255. Either one is rejected.
    if (used != item.size() || v > 255) throw std::invalid_argument("not a byte value: " + item);
    out.push_back(std::uint8_t(v));
  }
  if (out.empty()) throw std::invalid_argument("no bytes given");
  return out;
}

namespace {

int parseInt(const std::string& text, const char* what) {
  size_t used = 0;
  long v = 0;
  try {
    v = std::stol(text, &used, 0);
  } catch (const std::exception&) {
    throw std::invalid_argument(std::string("expected ") + what + ": " + text);
  }
  // The whole word must be a number, so "5ms" is rejected rather than read as 5.
  if (used != text.size()) throw std::invalid_argument(std::string("expected ") + what + ": " + text);
  return int(v);
}

std::string ActionText(const Fault& f) {
  using Kind = Fault::Kind;
  const Kind kind = f.kind;
  const std::string& command = f.command;
  // The delay is rounded to whole milliseconds for display: 150.4 shows as 150.
  const std::string ms = std::to_string(std::lround(f.delayMs));
  // The count is shown when it differs from the one parseFault assumes.
  const int usual =
      kind == Kind::StaleBeforeReply || kind == Kind::GarbageAfterReply || kind == Kind::StrayInReply ||
              kind == Kind::LateTail
          ? 1
          : -1;
  const std::string t = f.times == usual ? "" : " " + std::to_string(f.times);
  switch (kind) {
    case Kind::SilenceAfterBytes: return "silence-after " + std::to_string(f.count);
    case Kind::NoReply: return "no-reply " + command + t;
    case Kind::ShortReply: return "short " + command + " " + std::to_string(f.count) + t;
    case Kind::StaleBeforeReply: return "stale " + command + " " + bytesText(f.bytes) + t;
    case Kind::GarbageAfterReply: return "garbage " + command + " " + bytesText(f.bytes) + t;
    case Kind::DelayedReply: return "delay " + command + " " + ms + t;
    case Kind::AbortWithoutXX: return "abort-no-xx" + t;
    case Kind::AbortIgnored: return "abort-ignored" + t;
    case Kind::Unlocked: return "unlocked";
    case Kind::PausedReply:
      return "pause " + command + " " + std::to_string(f.count) + " " + ms + t;
    case Kind::StrayInReply:
      return "stray " + command + " " + std::to_string(f.count) + " " + bytesText(f.bytes) + t;
    case Kind::LateTail:
      return "late " + command + " " + std::to_string(f.count) + " " + ms + t;
  }
  // Reached only for a kind value outside the enumerators handled above.
  return "?";
}

}  // namespace

std::string Fault::describe() const {
  const std::string text = ActionText(*this);
  // The suffix appears only for a positive skip, the same form parseFault strips off.
  return skip > 0 ? text + " after " + std::to_string(skip) : text;
}

namespace {

Fault parseAction(const std::vector<std::string>& w) {
  const std::string& k = w[0];
  // Only checks a minimum word count; w[0] exists because parseFault refuses an empty word list.
  auto need = [&](size_t n) {
    if (w.size() < n) throw std::invalid_argument("too few words for fault " + k);
  };
  // Reads the optional count at position i; when absent it uses the constructor's usual default.
  auto timesAt = [&](size_t i, int fallback) { return w.size() > i ? parseInt(w[i], "a count") : fallback; };
  if (k == "silence-after") {
    need(2);
    return Fault::silenceAfterBytes(size_t(parseInt(w[1], "a byte count")));
  }
  if (k == "no-reply") {
    need(2);
    return Fault::noReply(w[1], timesAt(2, -1));
  }
  if (k == "short") {
    need(3);
    return Fault::shortReply(w[1], size_t(parseInt(w[2], "a byte count")), timesAt(3, -1));
  }
  if (k == "stale") {
    need(3);
    return Fault::staleBeforeReply(w[1], parseByteList(w[2]), timesAt(3, 1));
  }
  if (k == "garbage") {
    need(3);
    return Fault::garbageAfterReply(w[1], parseByteList(w[2]), timesAt(3, 1));
  }
  if (k == "delay") {
    need(3);
    // Delays are read as integers, so the text form carries whole milliseconds only.
    return Fault::delayedReply(w[1], parseInt(w[2], "milliseconds"), timesAt(3, -1));
  }
  if (k == "abort-no-xx") return Fault::abortWithoutXX(timesAt(1, -1));
  if (k == "abort-ignored") return Fault::abortIgnored(timesAt(1, -1));
  if (k == "unlocked") return Fault::unlocked();
  if (k == "pause") {
    need(4);
    return Fault::pausedReply(w[1], size_t(parseInt(w[2], "a byte count")), parseInt(w[3], "milliseconds"),
                              timesAt(4, -1));
  }
  if (k == "stray") {
    need(4);
    return Fault::strayInReply(w[1], size_t(parseInt(w[2], "a byte count")), parseByteList(w[3]), timesAt(4, 1));
  }
  if (k == "late") {
    need(4);
    return Fault::lateTail(w[1], size_t(parseInt(w[2], "a byte count")), parseInt(w[3], "milliseconds"),
                           timesAt(4, 1));
  }
  throw std::invalid_argument("unknown fault: " + k);
}

}  // namespace

Fault parseFault(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> w;
  std::string word;
  // A quoted text may hold blanks; keep it as one word.
  while (in >> word) {
    // A word that opens a quote without closing it is extended up to the next quote. For stale Q
    // "ab c", >> yields "ab and getline adds " c", giving "ab c" with its blank kept.
    if (word.front() == '"' && (word.size() == 1 || word.back() != '"')) {
      std::string rest;
      std::getline(in, rest, '"');
      word += rest + '"';
    }
    w.push_back(word);
  }
  if (w.empty()) throw std::invalid_argument("empty fault");
  int skip = 0;
  // At least three words are needed, so "after" is only taken as a suffix when an action word
  // precedes it.
  if (w.size() >= 3 && w[w.size() - 2] == "after") {
    skip = parseInt(w.back(), "a count");
    if (skip < 0) throw std::invalid_argument("expected a count: " + w.back());
    w.resize(w.size() - 2);
  }
  // With no suffix, skip is 0 and the fault acts from its first command.
  return parseAction(w).skipping(skip);
}

}  // namespace qv::emu
