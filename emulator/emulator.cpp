#include "emulator/emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace qv::emu {

namespace {

constexpr double kByteMs = 10.0 / 115200.0 * 1000.0;  // start, 8 data and stop bits
constexpr double kBlockedRetryMs = 1.0;               // a full terminal is tried again this often
constexpr double kArrivalMinWaitMs = 0.01;            // shortest wait for a byte still on the line
constexpr std::size_t kUnpacedQueueLimit = 8192;    // sweep bytes generated ahead of the line
constexpr std::size_t kTranscriptLimit = 500000;
constexpr int kMaxPoints = (kOffsetRecordAddress - 2) / kRecordSize;

std::runtime_error systemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

const char* receiverModeName(ReceiverMode mode) {
  switch (mode) {
    case ReceiverMode::None: return "none";
    case ReceiverMode::S11: return "YF";
    case ReceiverMode::S21: return "YE";
    case ReceiverMode::S11S21: return "YP";
    case ReceiverMode::Full: return "YG";
  }
  return "?";
}

struct Emulator::Impl {
  // --- everything below is guarded by m ---
  mutable std::mutex m;
  mutable std::condition_variable changed;  // transcript grew or output drained

  Identity identity;
  Pacing pacing;
  char readyAnswer = 'R';
  ReadingModel model;
  EepromImage eeprom;
  std::vector<std::uint8_t> sweepMem = std::vector<std::uint8_t>(kSweepMemorySize, 0);

  int averages = 1;
  int dwell = 0;
  ReceiverMode mode = ReceiverMode::None;
  int selectedPoint = 0;
  bool cwOn = false;
  int cwPoint = 0;
  // The record "Z" programmed the synthesisers from: the output stays there
  // when the sweep memory is rewritten afterwards, until the next "Z" or trigger.
  RecordBytes cwRecord{};

  std::vector<Fault> faults;
  std::optional<std::uint64_t> silenceBudget;

  std::vector<ReceivedCommand> transcript;
  std::function<void(const ReceivedCommand&)> observer;
  std::vector<ReceivedCommand> toObserve;
  bool observing = false;  // the observer is being told about commands

  std::vector<std::uint8_t> inbox;  // received, not yet parsed
  // With baud pacing, received bytes still on the line: each one reaches the
  // inbox once its whole time on the line has passed.
  struct Incoming {
    std::uint8_t byte;
    double due;
  };
  std::deque<Incoming> onLine;
  double inLineFreeAt = 0.0;
  double busyUntil = 0.0;

  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    double notBefore = 0.0;
    bool sweep = false;
    double gapMs = 0.0;  // silence on the line before the chunk's first byte
  };
  std::deque<Chunk> out;
  double lineFreeAt = 0.0;
  bool writeBlocked = false;
  std::uint64_t sent = 0;
  double lateMs = 0.0;    // see latenessMs()
  double lateFrom = 0.0;  // the last clearLateness(): a wait before it is not counted
  // The end of the timed wait under way, if any: a thread kept off the
  // processor past it is late already, before it wakes and counts it.
  std::optional<double> waitDue;
  double workedAt = 0.0;  // start of this round of work, or end of its last write
  struct Stall {
    std::uint64_t at;  // when `sent` reaches this
    double ms;
  };
  std::optional<Stall> stall;

  struct Sweep {
    std::string trigger;
    int points = 0;
    int next = 0;
    double start = 0.0;
    double pointMs = 0.0;
    std::optional<std::size_t> limit;  // bytes of the stream that may go out
    std::size_t produced = 0;
    std::vector<std::uint8_t> trailer;  // garbage behind the stream
    std::optional<Fault> pause;         // the stream stops once, after pause->count bytes
    std::optional<Fault> stray;         // stray->bytes go out once, after stray->count bytes
    std::optional<Fault> late;          // the last late->count bytes reach the line late->delayMs late
  };
  std::optional<Sweep> sweep;

  // --- terminal and thread ---
  int master = -1;
  int slaveHold = -1;
  int wake = -1;
  std::string ptyPath;
  std::string link;
  // Folder of the private link handed out when the caller names none.
  std::string ownFolder;
  std::thread thread;
  std::atomic<bool> stopping{false};
  Emulator::Activity activity;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();

  double now() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - epoch).count();
  }

  void poke() const {
    if (wake >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t r = ::write(wake, &one, sizeof one);
    }
  }

  // ---------- memories ----------
  int numPoints() const { return (int(sweepMem[0]) << 8) | sweepMem[1]; }

  RecordBytes record(int point) const {
    RecordBytes r{};
    if (point < 0) return r;
    const std::size_t at = 2 + std::size_t(kRecordSize) * std::size_t(point);
    for (int i = 0; i < kRecordSize; ++i)
      if (at + std::size_t(i) < sweepMem.size()) r[size_t(i)] = sweepMem[at + std::size_t(i)];
    return r;
  }

  Stimulus stimulus(int point) const {
    Stimulus s = model.stimulus(record(point), eeprom);
    for (const Fault& f : faults)
      if (f.kind == Fault::Kind::Unlocked) s.locked = false;
    return s;
  }

  int effectiveAverages() const { return std::max(1, averages); }

  // What the single-point readings see: the continuous output while it runs,
  // else the record of the CW point as it is now.
  Stimulus cwStimulus() const {
    if (!cwOn) return stimulus(cwPoint);
    Stimulus s = model.stimulus(cwRecord, eeprom);
    for (const Fault& f : faults)
      if (f.kind == Fault::Kind::Unlocked) s.locked = false;
    return s;
  }

  TestReceiver singleTestReceiver() const {
    return mode == ReceiverMode::S11 ? TestReceiver::Port1 : TestReceiver::Port2;
  }

  // ---------- faults ----------
  // Finds a fault of the kind for the command and uses one of its times.
  const Fault* take(Fault::Kind kind, const std::string& command) {
    for (Fault& f : faults) {
      if (f.kind != kind || f.times == 0) continue;
      if (!f.command.empty() && f.command != command) continue;
      if (f.skip > 0) {
        --f.skip;
        continue;
      }
      if (f.times > 0) --f.times;
      return &f;
    }
    return nullptr;
  }

  void dropUsedFaults() {
    faults.erase(std::remove_if(faults.begin(), faults.end(), [](const Fault& f) { return f.times == 0; }),
                 faults.end());
  }

  // ---------- output ----------
  void enqueue(std::vector<std::uint8_t> bytes, double notBefore, bool isSweep = false) {
    if (bytes.empty()) return;
    // An idle line starts sending now, not in the past.
    if (out.empty()) lineFreeAt = std::max(lineFreeAt, now());
    out.push_back(Chunk{std::move(bytes), 0, notBefore, isSweep});
  }

  void reply(const std::string& command, std::vector<std::uint8_t> bytes, double t) {
    if (take(Fault::Kind::NoReply, command)) {
      dropUsedFaults();
      return;
    }
    if (const Fault* f = take(Fault::Kind::ShortReply, command))
      if (bytes.size() > f->count) bytes.resize(f->count);
    // The places of the pause and of stray bytes count the reply's own bytes.
    std::optional<std::size_t> pauseAt;
    double pauseMs = 0.0;
    if (const Fault* f = take(Fault::Kind::PausedReply, command); f && f->count < bytes.size()) {
      pauseAt = f->count;
      pauseMs = f->delayMs;
    }
    // A late tail is a pause before the reply's last own bytes: the
    // instrument is idle, its next answer queues behind them.
    if (const Fault* f = take(Fault::Kind::LateTail, command); f && !pauseAt && f->count <= bytes.size()) {
      pauseAt = bytes.size() - f->count;
      pauseMs = f->delayMs;
    }
    if (const Fault* f = take(Fault::Kind::StrayInReply, command)) {
      const std::size_t strayAt = std::min(f->count, bytes.size());
      bytes.insert(bytes.begin() + long(strayAt), f->bytes.begin(), f->bytes.end());
      // Stray bytes at the pause's place go with the bytes in front of it.
      if (pauseAt && strayAt <= *pauseAt) *pauseAt += f->bytes.size();
    }
    if (const Fault* f = take(Fault::Kind::StaleBeforeReply, command)) {
      bytes.insert(bytes.begin(), f->bytes.begin(), f->bytes.end());
      if (pauseAt) *pauseAt += f->bytes.size();
    }
    if (const Fault* f = take(Fault::Kind::GarbageAfterReply, command))
      bytes.insert(bytes.end(), f->bytes.begin(), f->bytes.end());
    double at = t;
    if (const Fault* f = take(Fault::Kind::DelayedReply, command)) at = t + f->delayMs;
    dropUsedFaults();
    if (pauseAt) {
      std::vector<std::uint8_t> rest(bytes.begin() + long(*pauseAt), bytes.end());
      bytes.resize(*pauseAt);
      enqueue(std::move(bytes), at);
      enqueue(std::move(rest), at);
      out.back().gapMs = pauseMs;
      return;
    }
    enqueue(std::move(bytes), at);
  }

  std::size_t queuedBytes() const {
    std::size_t n = 0;
    for (const Chunk& c : out) n += c.bytes.size() - c.pos;
    return n;
  }

  bool sweepBytesQueued() const {
    return std::any_of(out.begin(), out.end(), [](const Chunk& c) { return c.sweep; });
  }

  // ---------- sweeps ----------
  void startSweep(const std::string& trigger, double t) {
    cwOn = false;
    if (take(Fault::Kind::NoReply, trigger)) {
      dropUsedFaults();
      return;
    }
    Sweep s;
    s.trigger = trigger;
    s.points = std::min(numPoints(), kMaxPoints);
    s.start = t;
    if (const Fault* f = take(Fault::Kind::ShortReply, trigger)) s.limit = f->count;
    if (const Fault* f = take(Fault::Kind::StaleBeforeReply, trigger)) enqueue(f->bytes, t);
    if (const Fault* f = take(Fault::Kind::GarbageAfterReply, trigger)) s.trailer = f->bytes;
    if (const Fault* f = take(Fault::Kind::DelayedReply, trigger)) s.start = t + f->delayMs;
    if (const Fault* f = take(Fault::Kind::PausedReply, trigger)) s.pause = *f;
    if (const Fault* f = take(Fault::Kind::StrayInReply, trigger)) s.stray = *f;
    if (const Fault* f = take(Fault::Kind::LateTail, trigger)) s.late = *f;
    dropUsedFaults();
    const double dwellMs = dwell ? 2.5 : 0.5;
    const double directions = trigger == "A" ? 2.0 : 1.0;
    s.pointMs = directions * (dwellMs + effectiveAverages() * pacing.sampleMicros / 1000.0);
    sweep = std::move(s);
  }

  std::vector<std::uint8_t> pointRecord(const std::string& trigger, int point) {
    const Stimulus s = stimulus(point);
    const int n = effectiveAverages();
    if (trigger == "M") return model.record12(s, TestReceiver::Port1, n);
    if (trigger == "S") return model.record12(s, TestReceiver::Port2, n);
    if (trigger == "YO") return model.record18(s, n);
    return model.record36(s, n);
  }

  // Produces the points that are due. Returns the time of the next point
  // when it is not due yet.
  std::optional<double> generate(double t) {
    while (sweep && sweep->next < sweep->points) {
      Sweep& s = *sweep;
      if (pacing.dwell) {
        const double due = s.start + (s.next + 1) * s.pointMs;
        if (t < due) return due;
      } else {
        if (t < s.start) return s.start;
        if (queuedBytes() >= kUnpacedQueueLimit) return std::nullopt;  // wait for the line
      }
      std::vector<std::uint8_t> bytes = pointRecord(s.trigger, s.next);
      ++s.next;
      if (s.limit) {
        const std::size_t room = *s.limit > s.produced ? *s.limit - s.produced : 0;
        if (bytes.size() > room) bytes.resize(room);
      }
      const std::size_t before = s.produced;
      s.produced += bytes.size();
      // Stray bytes sit at their place in the stream; the positions of the
      // stray bytes and of the pause count the reply's own bytes only.
      std::optional<std::size_t> strayAt;
      const std::size_t strayCount = s.stray ? s.stray->bytes.size() : 0;
      if (s.stray && s.produced > s.stray->count) {
        strayAt = s.stray->count > before ? s.stray->count - before : 0;
        bytes.insert(bytes.begin() + long(*strayAt), s.stray->bytes.begin(), s.stray->bytes.end());
      }
      if (s.pause && s.produced > s.pause->count) {
        // The bytes from the pause on wait behind it, and so does every
        // later point: the line sends in order.
        std::size_t head = s.pause->count > before ? s.pause->count - before : 0;
        if (strayAt && *strayAt <= head) head += strayCount;
        std::vector<std::uint8_t> rest(bytes.begin() + long(head), bytes.end());
        bytes.resize(head);
        enqueue(std::move(bytes), 0.0, true);
        enqueue(std::move(rest), 0.0, true);
        out.back().gapMs = s.pause->delayMs;
        s.pause.reset();
        bytes.clear();
      }
      if (strayAt) s.stray.reset();
      // Stray bytes placed at the stream's length or beyond follow its last byte.
      if (s.next == s.points && s.stray) bytes.insert(bytes.end(), s.stray->bytes.begin(), s.stray->bytes.end());
      if (s.next == s.points && s.late) {
        // The stream is over for the instrument: the held tail is no sweep
        // byte, so the next command is acted on while it waits.
        // Stray bytes at the tail's place or before it go in front of it.
        const std::size_t own = s.produced - before;
        std::size_t head = s.late->count < own ? own - s.late->count : 0;
        if (strayAt && *strayAt <= head) head += strayCount;
        std::vector<std::uint8_t> tail(bytes.begin() + long(head), bytes.end());
        bytes.resize(head);
        enqueue(std::move(bytes), 0.0, true);
        enqueue(std::move(tail), 0.0, false);
        out.back().gapMs = s.late->delayMs;
        s.late.reset();
        bytes.clear();
      }
      enqueue(std::move(bytes), 0.0, true);
      if (s.next == s.points && !s.trailer.empty()) enqueue(s.trailer, 0.0, true);
    }
    if (sweep && sweep->next >= sweep->points && !sweepBytesQueued()) sweep.reset();
    return std::nullopt;
  }

  void abortSweep() {
    if (take(Fault::Kind::AbortIgnored, "O")) {
      dropUsedFaults();
      return;
    }
    const bool noXX = take(Fault::Kind::AbortWithoutXX, "O") != nullptr;
    dropUsedFaults();
    // The bytes not yet on the line are never sent.
    out.erase(std::remove_if(out.begin(), out.end(), [](const Chunk& c) { return c.sweep; }), out.end());
    sweep.reset();
    if (!noXX) enqueue({'X', 'X'}, 0.0);
  }

  // ---------- commands ----------
  void log(ReceivedCommand c) {
    if (transcript.size() >= kTranscriptLimit) transcript.erase(transcript.begin(), transcript.begin() + 1000);
    transcript.push_back(c);
    if (observer) toObserve.push_back(std::move(c));
  }

  // Length of the command at the front of the inbox: 0 when incomplete.
  // Fills name and args when complete. A byte that starts no command is a
  // command "?" of its own, so the parser always moves on.
  std::size_t parse(std::string& name, std::vector<std::uint8_t>& args) const {
    const std::vector<std::uint8_t>& b = inbox;
    const std::size_t n = b.size();
    if (n == 0) return 0;
    auto unknown = [&] {
      name = "?";
      args = {b[0]};
      return std::size_t(1);
    };
    auto fixed = [&](std::string nm, std::size_t nameLen, std::size_t argLen) -> std::size_t {
      if (n < nameLen + argLen) return 0;
      name = std::move(nm);
      args.assign(b.begin() + long(nameLen), b.begin() + long(nameLen + argLen));
      return nameLen + argLen;
    };
    switch (b[0]) {
      case 'Q': case 'V': case 'M': case 'S': case 'A': case 'O': case 'C': case 'T':
        return fixed(std::string(1, char(b[0])), 1, 0);
      case '*': {
        static const char idn[] = "*IDN?";
        for (std::size_t i = 1; i < 5; ++i) {
          if (i >= n) return 0;
          if (b[i] != std::uint8_t(idn[i])) return unknown();
        }
        return fixed("*IDN?", 5, 0);
      }
      case 'P': return fixed("P", 1, 3);
      case 'E':
        if (n < 2) return 0;
        if (b[1] != 'E') return unknown();
        if (n < 3) return 0;
        return fixed("EE", 2, 3 + std::size_t(b[2]));
      case 'W':
        if (n < 2) return 0;
        return fixed("W", 1, 3 + std::size_t(b[1]));
      case 'D': return fixed("D", 1, 1);
      case 'Z': return fixed("Z", 1, 1);
      case 'N': return fixed("N", 1, std::size_t(numPoints()));
      case 'Y': {
        if (n < 2) return 0;
        const char c = char(b[1]);
        const std::string nm = std::string("Y") + c;
        switch (c) {
          case 'O': case 'F': case 'E': case 'P': case 'G': case 'J':
          case '0': case '1': case '2': case '3': case '9':
            return fixed(nm, 2, 0);
          case '8': return fixed(nm, 2, 1);
          case 'I': return fixed(nm, 2, 2);
          case 'K': return fixed(nm, 2, 3);
          default: return unknown();
        }
      }
      default: return unknown();
    }
  }

  void execute(const ReceivedCommand& c, double t) {
    const std::string& k = c.name;
    const auto& a = c.args;
    auto address = [&](std::size_t at) { return (int(a[at]) << 8) | a[at + 1]; };
    if (k == "Q") {
      reply(k, {std::uint8_t(readyAnswer)}, t);
    } else if (k == "*IDN?") {
      std::vector<std::uint8_t> r(identity.model.begin(), identity.model.end());
      r.push_back('\r');
      r.push_back('\n');
      reply(k, std::move(r), t);
    } else if (k == "V") {
      std::string v = identity.firmware;
      v.resize(3, ' ');
      reply(k, std::vector<std::uint8_t>(v.begin(), v.end()), t);
    } else if (k == "P") {
      const int count = a[0];
      const int at = address(1);
      std::vector<std::uint8_t> r;
      for (int i = 0; i < count; ++i) r.push_back(eeprom[std::size_t((at + i) % kEepromSize)]);
      reply(k, std::move(r), t);
    } else if (k == "EE") {
      const int at = address(1);
      for (std::size_t i = 3; i < a.size(); ++i)
        eeprom[std::size_t((at + int(i) - 3) % kEepromSize)] = a[i];
      fixEepromChecksum(eeprom);
      if (pacing.dwell) busyUntil = t + pacing.eepromWriteMs;
    } else if (k == "W") {
      const int at = address(1);
      for (std::size_t i = 3; i < a.size(); ++i) {
        const std::size_t addr = std::size_t(at) + i - 3;
        if (addr < sweepMem.size()) sweepMem[addr] = a[i];
      }
    } else if (k == "M" || k == "S" || k == "YO" || k == "A") {
      startSweep(k, t);
    } else if (k == "YF") {
      mode = ReceiverMode::S11;
    } else if (k == "YE") {
      mode = ReceiverMode::S21;
    } else if (k == "YP") {
      mode = ReceiverMode::S11S21;
    } else if (k == "YG") {
      mode = ReceiverMode::Full;
    } else if (k == "C") {
      reply(k, model.offsetReply(), t);
    } else if (k == "Y8") {
      averages = a[0];
    } else if (k == "D") {
      dwell = a[0];
    } else if (k == "N") {
      for (std::size_t p = 0; p < a.size(); ++p) setLevelCode(int(p), a[p]);
    } else if (k == "YK") {
      setLevelCode(address(0), a[2]);
    } else if (k == "YI") {
      selectedPoint = address(0);
    } else if (k == "YJ") {
      reply(k, model.record12(stimulus(selectedPoint), singleTestReceiver(), effectiveAverages()), t);
    } else if (k == "Y0" || k == "Y1" || k == "Y2" || k == "Y3") {
      reply(k, model.channelWord(cwStimulus(), k[1] - '0', singleTestReceiver(), effectiveAverages()), t);
    } else if (k == "Y9") {
      reply(k, {std::uint8_t(cwStimulus().locked ? 1 : 0)}, t);
    } else if (k == "Z") {
      cwOn = true;
      cwPoint = a[0];
      cwRecord = record(cwPoint);
    } else if (k == "T") {
      reply(k, model.temperatureReply(), t);
    }
    // "O" outside a sweep and unknown bytes do nothing.
  }

  // The level code goes into the low five bits of level byte 1 of the
  // point's record; the band bits stay.
  void setLevelCode(int point, std::uint8_t code) {
    const std::size_t at = 2 + std::size_t(kRecordSize) * std::size_t(point) + 14;
    if (at < sweepMem.size()) sweepMem[at] = std::uint8_t((sweepMem[at] & 0xE0) | (code & 0x1F));
  }

  // Takes bytes just read from the terminal. The program's bytes are paced
  // like the instrument's: one after the other, each 10 bits at 115200 baud
  // from when it was written or from the end of the byte before it.
  void receive(const std::uint8_t* p, std::size_t n, double t) {
    if (!pacing.baud) {
      inbox.insert(inbox.end(), p, p + n);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) {
      inLineFreeAt = std::max(inLineFreeAt, t) + kByteMs;
      onLine.push_back({p[i], inLineFreeAt});
    }
  }

  // Moves the bytes that have arrived by now into the inbox. Returns when the
  // next one arrives, if any is still on the line.
  std::optional<double> admit(double t) {
    while (!onLine.empty() && (!pacing.baud || onLine.front().due <= t)) {
      inbox.push_back(onLine.front().byte);
      onLine.pop_front();
    }
    if (onLine.empty()) return std::nullopt;
    return onLine.front().due;
  }

  void processInput(double t) {
    while (!inbox.empty() && t >= busyUntil) {
      if (sweep) {
        // While streaming the instrument only listens for the abort.
        const std::uint8_t b = inbox.front();
        inbox.erase(inbox.begin());
        ReceivedCommand c;
        c.timeMs = t;
        c.duringSweep = true;
        if (b == 'O') {
          c.name = "O";
          log(c);
          abortSweep();
        } else {
          c.name = "?";
          c.args = {b};
          log(c);
        }
        continue;
      }
      std::string name;
      std::vector<std::uint8_t> args;
      const std::size_t used = parse(name, args);
      if (used == 0) break;
      inbox.erase(inbox.begin(), inbox.begin() + long(used));
      ReceivedCommand c;
      c.name = std::move(name);
      c.args = std::move(args);
      c.timeMs = t;
      log(c);
      execute(c, t);
    }
  }

  // Off the line's own pacing, replies that are due together go out in one
  // write, as an adaptor hands over in one piece what it held back: a late
  // answer and the answers queued behind it reach the reader together, not
  // as two arrivals whose order against the reader's wake-up is the
  // scheduler's choice.
  void joinDueChunks(double t) {
    Chunk& head = out.front();
    if (head.gapMs > 0 || head.notBefore > t) return;
    std::size_t joined = 1;
    while (joined < out.size() && out[joined].gapMs <= 0 && out[joined].notBefore <= t) {
      const Chunk& next = out[joined];
      head.bytes.insert(head.bytes.end(), next.bytes.begin() + long(next.pos), next.bytes.end());
      head.sweep = head.sweep || next.sweep;
      ++joined;
    }
    if (joined > 1) out.erase(out.begin() + 1, out.begin() + long(joined));
  }

  // Writes what may go out now. Returns the time at which more may go out
  // (baud pacing or a delayed reply), if any.
  std::optional<double> flush(double t) {
    while (!out.empty() && !writeBlocked) {
      if (!pacing.baud) joinDueChunks(t);
      Chunk& c = out.front();
      if (c.gapMs > 0) {
        // The silence starts once the bytes before it are out on the line.
        c.notBefore = std::max(c.notBefore, (pacing.baud ? std::max(lineFreeAt, t) : t) + c.gapMs);
        c.gapMs = 0;
      }
      if (t < c.notBefore) return c.notBefore;
      std::size_t n = c.bytes.size() - c.pos;
      if (pacing.baud) {
        if (c.pos == 0) lineFreeAt = std::max(lineFreeAt, c.notBefore);
        // A byte may be handed over once it has been on the line for its
        // whole time.
        const double slots = (t - lineFreeAt) / kByteMs + 1e-9;
        const auto allowed = std::size_t(std::max(0.0, std::floor(slots)));
        if (allowed == 0) return lineFreeAt + kByteMs;
        n = std::min(n, allowed);
      }
      stallIfAsked();
      // The slice was due when this round of work began or the write before
      // it ended (or later): time spent since is the thread's own delay.
      lateMs = std::max(lateMs, now() - std::max(workedAt, c.notBefore));
      std::size_t written = n;
      if (silenceBudget) {
        const std::size_t pass = std::size_t(std::min<std::uint64_t>(*silenceBudget, n));
        written = pass == 0 ? 0 : writeSome(c.bytes.data() + c.pos, pass);
        *silenceBudget -= written;
        if (written == pass) written = n;  // the rest of this slice is swallowed by the silence
      } else {
        written = writeSome(c.bytes.data() + c.pos, n);
      }
      workedAt = now();
      c.pos += written;
      if (pacing.baud) lineFreeAt += double(written) * kByteMs;
      if (c.pos >= c.bytes.size()) out.pop_front();
      if (written < n) writeBlocked = true;
    }
    return std::nullopt;
  }

  void stallIfAsked() {
    if (!stall || sent < stall->at) return;
    const double ms = stall->ms;
    stall.reset();
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
  }

  std::size_t writeSome(const std::uint8_t* p, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t r = ::write(master, p + done, n - done);
      if (r > 0) {
        done += std::size_t(r);
        sent += std::uint64_t(r);
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      break;  // EAGAIN: the terminal is full; wait for POLLOUT
    }
    return done;
  }

  // One round of work; returns how long to wait for the next event in
  // milliseconds, negative for no time-out.
  double pump() {
    const double t = now();
    workedAt = t;
    // A pseudo-terminal does not always report room again once its reader
    // has drained it (the reader's side frees the buffer without waking the
    // writer): a blocked reply is tried again on a short timer as well as on
    // POLLOUT, so it never waits for the program to send something.
    writeBlocked = false;
    const std::optional<double> arriving = admit(t);
    processInput(t);
    std::optional<double> next;
    auto earliest = [&next](std::optional<double> v) {
      if (v && (!next || *v < *next)) next = v;
    };
    earliest(arriving);
    // An unpaced sweep is generated only a little ahead of the line: as long
    // as the terminal takes what was generated, generate more and send it,
    // so a reply of any length goes out whole without a byte from the program.
    for (;;) {
      const std::optional<double> generated = generate(t);
      const std::uint64_t before = sent;
      const std::optional<double> flushed = flush(t);
      const bool allSent = sent != before && out.empty() && !writeBlocked;
      if (allSent && sweep) continue;
      earliest(generated);
      earliest(flushed);
      break;
    }
    // Flushing may end a sweep.
    earliest(generate(t));
    if (!inbox.empty() && busyUntil > t) earliest(busyUntil);
    if (writeBlocked) earliest(t + kBlockedRetryMs);
    changed.notify_all();
    if (!next) return -1;
    const double wait = *next - now();
    // A byte of the program's arriving is waited for to the microsecond, as
    // the instrument reacts to a command once its last byte is in. Otherwise
    // everything due has been done, so the next event lies ahead; sleep at
    // least a millisecond rather than spin on rounding, so that a paced
    // reply goes out in bursts of about a dozen bytes.
    if (next == arriving) return std::max(kArrivalMinWaitMs, wait);
    return std::max(1.0, std::ceil(wait));
  }

  bool idle() const {
    return out.empty() && !sweep && inbox.empty() && onLine.empty() && toObserve.empty() && !observing;
  }

  // Bytes the program has written that the thread has not read yet. A zero
  // poll on the master first pushes the terminal's pending input through to
  // it, so a byte whose write() has returned is always seen here (the input
  // count alone can lag behind the write).
  bool unreadInput() const {
    if (master < 0) return false;
    pollfd p{master, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
  }

  void run() {
    // The instrument is hardware of its own: its answers do not wait for
    // whatever else the computer is doing. Where the system allows it, this
    // thread runs ahead of ordinary work, so the program's short reply
    // time-outs (100 to 200 ms) measure the program, not the machine's load.
    [[maybe_unused]] const int raised = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    std::vector<std::uint8_t> buf(4096);
    while (!stopping.load()) {
      double timeout;
      bool wantOut;
      std::vector<ReceivedCommand> notify;
      std::function<void(const ReceivedCommand&)> obs;
      {
        std::lock_guard<std::mutex> lock(m);
        timeout = pump();
        wantOut = writeBlocked;
        activity.waitsUntilWoken = timeout < 0;
        notify.swap(toObserve);
        obs = observer;
        observing = !notify.empty();
      }
      if (obs)
        for (const auto& c : notify) obs(c);
      if (!notify.empty()) {
        std::lock_guard<std::mutex> lock(m);
        observing = false;
        changed.notify_all();
        continue;  // the observer may have changed something
      }

      pollfd fds[2] = {{master, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}, {wake, POLLIN, 0}};
      const auto micros = static_cast<long long>(timeout * 1000.0);
      const timespec wait{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
      const double deadline = now() + timeout;
      {
        std::lock_guard<std::mutex> lock(m);
        waitDue = timeout < 0 ? std::nullopt : std::optional<double>(deadline);
      }
      const int r = ::ppoll(fds, 2, timeout < 0 ? nullptr : &wait, nullptr);
      const double woke = now();
      if (r < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents & POLLIN) {
        std::uint64_t v;
        [[maybe_unused]] ssize_t n = ::read(wake, &v, sizeof v);
      }
      std::lock_guard<std::mutex> lock(m);
      ++activity.wakeUps;
      if (r == 0) ++activity.timedWakeUps;
      if (timeout >= 0) lateMs = std::max(lateMs, woke - std::max(deadline, lateFrom));
      waitDue.reset();
      activity.waitsUntilWoken = false;
      if (fds[0].revents & POLLOUT) writeBlocked = false;
      if (fds[0].revents & POLLIN) {
        const double t = now();
        for (;;) {
          const ssize_t n = ::read(master, buf.data(), buf.size());
          if (n > 0) {
            ++activity.reads;
            receive(buf.data(), std::size_t(n), t);
            continue;
          }
          break;
        }
      } else if (fds[0].revents & (POLLHUP | POLLERR)) {
        // Should not happen while the emulator holds the terminal open
        // itself; do not spin if it does.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
};

Emulator::Emulator(EmulatorConfig config) : d_(std::make_unique<Impl>()) {
  d_->identity = config.identity;
  d_->pacing = config.pacing;
  d_->readyAnswer = config.readyAnswer;
  d_->model.errorModel = config.errorModel;
  d_->model.receiver = config.receiver;
  d_->model.connection = config.connection;
  d_->model.reseed();
  d_->eeprom = buildEepromImage(d_->identity, d_->model.errorModel);
}

Emulator::~Emulator() {
  stop();
  if (!d_->ownFolder.empty()) ::rmdir(d_->ownFolder.c_str());
}

std::string Emulator::start(const std::string& requestedLink) {
  stop();
  // Without a named link the caller still gets a path of its own, not the
  // bare terminal: terminal numbers are reused at once by other processes,
  // and a program that reopens a stopped emulator's path must find nothing
  // there rather than somebody else's instrument.
  std::string linkPath = requestedLink;
  if (linkPath.empty()) {
    if (d_->ownFolder.empty()) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zt-emu-XXXXXX";
      if (!::mkdtemp(pattern.data())) throw systemError("mkdtemp " + pattern);
      d_->ownFolder = pattern;
    }
    // The link's own name is unique too: serial lock files are named by it.
    linkPath = d_->ownFolder + d_->ownFolder.substr(d_->ownFolder.rfind('/'));
  }
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) throw systemError("posix_openpt");
  if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    ::close(master);
    throw systemError("grantpt/unlockpt");
  }
  char name[256];
  if (::ptsname_r(master, name, sizeof name) != 0) {
    ::close(master);
    throw systemError("ptsname_r");
  }
  // Keep one descriptor of the terminal open ourselves: the line then never
  // hangs up when the program closes its port, and the raw settings stay.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) {
    ::close(master);
    throw systemError(std::string("open ") + name);
  }
  termios tio{};
  ::tcgetattr(slave, &tio);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B115200);
  ::cfsetospeed(&tio, B115200);
  tio.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(slave, TCSANOW, &tio);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    ::close(slave);
    ::close(master);
    throw systemError("eventfd");
  }
  if (!linkPath.empty()) {
    struct stat st {};
    if (::lstat(linkPath.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
      ::close(wake);
      ::close(slave);
      ::close(master);
      throw std::runtime_error(linkPath + " exists and is not a symbolic link");
    }
    const std::string tmp = linkPath + ".new";
    ::unlink(tmp.c_str());
    if (::symlink(name, tmp.c_str()) != 0 || ::rename(tmp.c_str(), linkPath.c_str()) != 0) {
      const auto err = systemError("symlink " + linkPath);
      ::unlink(tmp.c_str());
      ::close(wake);
      ::close(slave);
      ::close(master);
      throw err;
    }
  }
  {
    std::lock_guard<std::mutex> lock(d_->m);
    d_->master = master;
    d_->slaveHold = slave;
    d_->wake = wake;
    d_->ptyPath = name;
    d_->link = linkPath;
    d_->inbox.clear();
    d_->onLine.clear();
    d_->out.clear();
    d_->sweep.reset();
    d_->writeBlocked = false;
    d_->busyUntil = 0.0;
  }
  d_->stopping = false;
  d_->thread = std::thread([this] { d_->run(); });
  return requestedLink.empty() ? linkPath : std::string(name);
}

void Emulator::stop() {
  if (!d_->thread.joinable()) return;
  d_->stopping = true;
  d_->poke();
  d_->thread.join();
  std::lock_guard<std::mutex> lock(d_->m);
  if (!d_->link.empty()) {
    char target[256] = {};
    const ssize_t n = ::readlink(d_->link.c_str(), target, sizeof target - 1);
    if (n > 0 && d_->ptyPath == std::string(target, std::size_t(n))) ::unlink(d_->link.c_str());
  }
  ::close(d_->wake);
  ::close(d_->slaveHold);
  ::close(d_->master);
  d_->wake = d_->slaveHold = d_->master = -1;
  d_->sweep.reset();
  d_->out.clear();
  d_->onLine.clear();
  d_->changed.notify_all();
}

bool Emulator::running() const { return d_->thread.joinable(); }

std::string Emulator::terminalPath() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->ptyPath;
}

std::string Emulator::linkPath() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->link;
}

void Emulator::setPort(int port, OnePort termination) {
  if (port != 1 && port != 2) throw std::invalid_argument("port must be 1 or 2");
  std::lock_guard<std::mutex> lock(d_->m);
  Connection& c = d_->model.connection;
  if (c.twoPort) {
    c.twoPort.reset();
    c.port1 = devices::nothing();
    c.port2 = devices::nothing();
  }
  (port == 1 ? c.port1 : c.port2) = std::move(termination);
}

void Emulator::connect(TwoPort twoPort) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.connection.twoPort = std::make_shared<const TwoPort>(std::move(twoPort));
}

void Emulator::disconnectAll() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.connection = Connection{};
}

Connection Emulator::connection() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->model.connection;
}

SParams Emulator::deviceAt(double freqHz, double driveDbm) const {
  return connection().at(freqHz, driveDbm);
}

void Emulator::setErrorModel(ErrorModel model) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.errorModel = std::move(model);
}

ErrorTerms Emulator::errorTerms(double freqHz) const {
  ErrorModel model;
  {
    std::lock_guard<std::mutex> lock(d_->m);
    model = d_->model.errorModel;
  }
  return model(freqHz);
}

void Emulator::setReceiver(const ReceiverSettings& settings) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.receiver = settings;
  d_->model.reseed();
}

ReceiverSettings Emulator::receiver() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->model.receiver;
}

void Emulator::setReceiverOffsets(double refVolts, double testVolts) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.receiver.refOffsetVolts = refVolts;
  d_->model.receiver.testOffsetVolts = testVolts;
}

void Emulator::setNoise(double voltsRms, std::uint64_t seed) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.receiver.noiseVolts = voltsRms;
  d_->model.receiver.noiseSeed = seed;
  d_->model.reseed();
}

void Emulator::setTemperature(double degC) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->model.receiver.temperatureC = degC;
}

void Emulator::setPacing(const Pacing& pacing) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->pacing = pacing;
  d_->poke();
}

Pacing Emulator::pacing() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->pacing;
}

void Emulator::setIdentity(const Identity& identity, bool updateEeprom) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->identity = identity;
  if (updateEeprom) {
    writeIdentityRecords(d_->eeprom, identity);
    fixEepromChecksum(d_->eeprom);
  }
}

Identity Emulator::identity() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->identity;
}

void Emulator::setReadyAnswer(char answer) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->readyAnswer = answer;
}

void Emulator::addFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(d_->m);
  if (fault.kind == Fault::Kind::SilenceAfterBytes) d_->silenceBudget = fault.count;
  d_->faults.push_back(fault);
  d_->poke();
}

void Emulator::clearFaults() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->faults.clear();
  d_->silenceBudget.reset();
  d_->poke();
}

std::vector<Fault> Emulator::faults() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->faults;
}

void Emulator::injectBytes(const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->enqueue(bytes, 0.0);
  d_->poke();
}

EepromImage Emulator::eeprom() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->eeprom;
}

void Emulator::writeEeprom(int address, const std::vector<std::uint8_t>& bytes, bool fixChecksum) {
  std::lock_guard<std::mutex> lock(d_->m);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    d_->eeprom[std::size_t((address + int(i)) % kEepromSize)] = bytes[i];
  if (fixChecksum) fixEepromChecksum(d_->eeprom);
}

void Emulator::setEeprom(const EepromImage& image) {
  if (image.size() != std::size_t(kEepromSize)) throw std::invalid_argument("an EEPROM image has 32768 bytes");
  std::lock_guard<std::mutex> lock(d_->m);
  d_->eeprom = image;
}

void Emulator::rebuildEeprom() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->eeprom = buildEepromImage(d_->identity, d_->model.errorModel);
}

std::vector<std::uint8_t> Emulator::sweepMemory() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->sweepMem;
}

void Emulator::writeSweepMemory(int address, const std::vector<std::uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(d_->m);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t at = std::size_t(address) + i;
    if (at < d_->sweepMem.size()) d_->sweepMem[at] = bytes[i];
  }
}

RecordBytes Emulator::sweepRecord(int point) const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->record(point);
}

DecodedRecord Emulator::decodedPoint(int point) const { return decodeSweepRecord(sweepRecord(point)); }

std::vector<DecodedRecord> Emulator::decodedPoints() const {
  std::lock_guard<std::mutex> lock(d_->m);
  std::vector<DecodedRecord> v;
  const int n = std::min(d_->numPoints(), kMaxPoints);
  for (int p = 0; p < n; ++p) v.push_back(decodeSweepRecord(d_->record(p)));
  return v;
}

Stimulus Emulator::pointStimulus(int point) const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->stimulus(point);
}

InstrumentState Emulator::state() const {
  std::lock_guard<std::mutex> lock(d_->m);
  InstrumentState s;
  s.numPoints = d_->numPoints();
  s.averages = d_->averages;
  s.dwell = d_->dwell;
  s.mode = d_->mode;
  s.selectedPoint = d_->selectedPoint;
  s.continuousWave = d_->cwOn;
  s.cwPoint = d_->cwPoint;
  s.sweeping = d_->sweep.has_value();
  return s;
}

std::vector<ReceivedCommand> Emulator::transcript() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->transcript;
}

std::string Emulator::transcriptText(bool full) const { return qv::emu::transcriptText(transcript(), full); }

void Emulator::clearTranscript() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->transcript.clear();
}

void Emulator::setCommandObserver(std::function<void(const ReceivedCommand&)> observer) {
  std::unique_lock<std::mutex> lock(d_->m);
  d_->observer = std::move(observer);
  // A round of calls under way goes on with the observer it took: once this
  // returns, the old observer (and what it refers to) is never used again.
  // An observer that replaces itself does not wait for its own call.
  if (std::this_thread::get_id() != d_->thread.get_id()) d_->changed.wait(lock, [this] { return !d_->observing; });
}

bool Emulator::waitForCommands(std::size_t n, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(d_->m);
  return d_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return d_->transcript.size() >= n; });
}

bool Emulator::waitUntilIdle(int timeoutMs) const {
  std::unique_lock<std::mutex> lock(d_->m);
  return d_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return d_->idle() && !d_->unreadInput(); });
}

std::uint64_t Emulator::bytesSent() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->sent;
}

Emulator::Activity Emulator::activity() const {
  std::lock_guard<std::mutex> lock(d_->m);
  return d_->activity;
}

double Emulator::latenessMs() const {
  std::lock_guard<std::mutex> lock(d_->m);
  if (!d_->waitDue) return d_->lateMs;
  return std::max(d_->lateMs, d_->now() - std::max(*d_->waitDue, d_->lateFrom));
}

void Emulator::clearLateness() {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->lateMs = 0.0;
  d_->lateFrom = d_->now();
}

void Emulator::stallOnce(double ms, std::uint64_t afterBytes) {
  std::lock_guard<std::mutex> lock(d_->m);
  d_->stall = Impl::Stall{d_->sent + afterBytes, ms};
}

}  // namespace qv::emu
