#include <algorithm>
#include <utility>

#include "automation/engine.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

void SendString(Context& c, std::string_view s) { c.Port().Write(s); }

namespace {

// CommError and NoResponse describe the most recent exchange.
CollectedReply Flagged(Context& c, CollectedReply reply) {
  const Flag failed = reply.Failed() ? kTrue : kFalse;
  c.state->lib.CommError = failed;
  c.state->shared.link.NoResponse = failed;
  return reply;
}

// Collects a reply and sets CommError and NoResponse when it failed: a
// time-out, bytes beyond its count, or a word the instrument cannot send.
// Unless the caller closes it with the next exchange's probe (the start-up
// tables' blocks), the reply is closed at once: its last bytes may still be
// on their way, and it is whole only when the instrument's next answer comes
// alone.
CollectedReply Collect(Context& c, std::int32_t count, double timeoutMs, const ReplyWait& wait,
                       bool leaveOpen = false) {
  CollectedReply reply = CollectReply(c.Port(), count, timeoutMs, wait);
  if (!leaveOpen && !reply.Failed() && !CloseReply(c.Port(), kProbeTimeoutMs)) reply.surplus = true;
  return Flagged(c, reply);
}

// Longest wait, after a failed sweep, for the instrument to answer a probe
// alone again: longer than any pause a sweep may make once it has outlived
// its own time-out.
constexpr double kSettleLimitMs = 2000;

}  // namespace

std::string ReadCounted(Context& c, std::int32_t count, double timeoutMs,
                        const std::function<void(std::size_t)>& progress) {
  // A port closed already (no instrument) is waited out, as the library
  // always has; one that closes under the wait ends it at once.
  ReplyWait wait;
  wait.progress = progress;
  wait.waitOutClosedPort = true;
  return std::move(Collect(c, count, timeoutMs, wait).bytes);
}

std::string ReadReply(Context& c, std::int32_t count, std::int32_t timeoutMs) {
  return ReadCounted(c, count, timeoutMs, {});
}

std::string ReadWords(Context& c, std::int32_t count, double timeoutMs,
                      const std::function<void(std::size_t)>& progress) {
  ReplyWait wait;
  wait.progress = progress;
  wait.waitOutClosedPort = true;
  wait.wordAverages = std::max<int>(c.state->shared.settings.NumAverages, 1);
  // The failure below settles the line itself.
  wait.drainPartWay = false;
  CollectedReply reply = Collect(c, count, timeoutMs, wait);
  if (reply.Failed()) SettleAfterFailedReply(c, !reply.bytes.empty());
  return std::move(reply.bytes);
}

void InstrumentFound(Context& c) {
  // Nothing of ours is in its sweep memory, and an instrument that stayed on
  // keeps the averaging and dwell an earlier client or the program left in
  // it: a count other than ours would make the first sweep's sums wrong. The
  // first sweep or standard sends them.
  Holds(c).Forget();
}

void ForgetInstrumentSettings(Context& c) { Holds(c).Forget(); }

bool PlanHeld(const Context& c) {
  return IsSet(c.state->shared.run.SweepLoaded) && c.state->shared.link.holds.HoldsPlan(c.state->shared.settings);
}

Exchange LibraryExchange(Context& c) {
  Exchange x;
  x.probe = [&c] { return CheckReady(c) != "E"; };
  x.send = [&c](std::string_view text) { SendString(c, text); };
  x.read = [&c](int count, double timeoutMs, const ReplyWait& wait) {
    ReplyWait w = wait;
    // A port closed already (no instrument) is waited out, as the library
    // always has.
    w.waitOutClosedPort = true;
    return Collect(c, count, timeoutMs, w);
  };
  return x;
}

BlockExchange LibraryBlockExchange(Context& c) {
  BlockExchange x;
  x.probe = [&c](ProbeLine line) {
    // The first probe answers as CheckReady does (any character); a later
    // one closes the block before it, and only "R" or "S" alone does that.
    if (line == ProbeLine::Clear) return CheckReady(c) == "E" ? ReplyClosing::NoAnswer : ReplyClosing::Whole;
    ReplyWait wait;
    wait.waitOutClosedPort = true;
    ProbeHow how;
    how.line = ProbeLine::Check;
    CollectedReply r = ProbeReady(c.Port(), kProbeTimeoutMs, wait, how);
    const ReplyClosing closing = ClosingOf(r);
    if (closing != ReplyClosing::Whole) r.surplus = true;
    Flagged(c, r);
    return closing;
  };
  x.send = [&c](std::string_view text) { SendString(c, text); };
  x.read = [&c](int count, double timeoutMs, const ReplyWait& wait) {
    ReplyWait w = wait;
    w.waitOutClosedPort = true;
    return Collect(c, count, timeoutMs, w, true);
  };
  return x;
}

void SettleAfterFailedReply(Context& c, bool instrumentTalked) {
  // The instrument may have been reset or replaced under the sweep, or be
  // still in it: what it holds is not known until it was sent again.
  ForgetInstrumentSettings(c);
  if (!instrumentTalked) return;  // a late start is met by the next probe
  // The library does not know whether the firmware has the abort, so the
  // sweep is let run out: the line is drained until quiet, and then the
  // instrument must answer a probe with nothing behind it, which a sweep,
  // streaming or paused, cannot do (it ignores everything but the abort).
  SerialPort& port = c.Port();
  StopFailedSweep(port, false);
  const double end = NowMs() + kSettleLimitMs;
  while (port.IsOpen() && NowMs() < end) {
    if (!ProbeReady(port, kProbeTimeoutMs).Failed()) return;
  }
}

// Any single character counts as ready: the line was cleared before the
// probe and nothing followed the answer, so it is the instrument's own.
std::string CheckReady(Context& c) {
  ReplyWait wait;
  wait.waitOutClosedPort = true;
  CollectedReply r = Flagged(c, ProbeReady(c.Port(), kProbeTimeoutMs, wait));
  return r.Failed() ? std::string("E") : std::move(r.bytes);
}

std::int16_t OpenComPort(Context& c) {
  LibraryState& st = *c.state;
  std::int16_t& commPort = st.shared.link.CommPort;
  commPort = 0;
  PortSearch search;
  search.inBufferSize = 25000;
  search.releaseOthers = true;
  // A port passed over is closed next, so a reply that stopped part-way
  // needs no drain; the whole reply, flags and all, goes to the search. The
  // identity only chooses the port: it needs no closing probe, and on the
  // port kept the first table read's probe clears the line.
  search.read = [&c](int count, double timeoutMs) {
    ReplyWait wait;
    wait.waitOutClosedPort = true;
    wait.drainPartWay = false;
    return Collect(c, count, timeoutMs, wait, true);
  };
  commPort = static_cast<std::int16_t>(FindAnalyserPort(c.Port(), search));
  InitVariables(st);
  InstrumentFound(c);
  if (commPort > 0 && !ReadInstrumentTables(c)) {
    // Tables not read whole are partly another instrument's, or nothing:
    // every plan would be sent with level codes chosen from them, and the
    // receiver table answered from them. The instrument is not taken, as
    // if it had not answered; the next FND finds it and reads them again.
    c.Port().Close();
    commPort = 0;
    ForgetInstrumentSettings(c);
  }
  if (commPort > 0) {
    MeasureRxOffset(c);
    st.lib.CommError = kFalse;
  } else {
    st.lib.CommError = kTrue;
  }
  return commPort;
}

std::string GetModelID(Context& c) {
  if (CheckReady(c) == "E") return {};
  SendString(c, "*IDN?");
  const std::string r = ReadReply(c, 12, kProbeTimeoutMs);
  // The identity is whole and names our model (FND found no other), or it
  // is no identity: a byte that is not the instrument's shifted it.
  if (IsSet(c.state->shared.link.NoResponse) || r.size() != 12 || r.compare(0, 10, kModelNumber) != 0) {
    c.state->lib.CommError = kTrue;
    return {};
  }
  return r;
}

std::int16_t ReadSerialNumber(Context& c) {
  std::int16_t& sn = c.state->shared.instrument.SerialNumber;
  // Four characters of a decimal number, or it is not the serial number.
  sn = qv::ReadSerialNumber(LibraryExchange(c), true, Holds(c));
  if (sn == 0) c.state->lib.CommError = kTrue;
  return sn;
}

std::int16_t GetInBufferCount(Context& c) { return CInt(c.Port().BytesWaiting()); }

std::string GetInputString(Context& c) { return c.Port().ReadAll(); }

double AdcToVolts(const Context& c, float b1, float b2, float b3) {
  return qv::AdcToVolts(b1, b2, b3, c.state->shared.settings.NumAverages);
}

}  // namespace qv::lib
