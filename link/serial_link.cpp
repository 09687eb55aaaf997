#include "link/serial_link.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial_port.h"

namespace qv {

int FindAnalyserPort(SerialPort& port, const PortSearch& how) {
  for (int i = kFirstPort; i <= kLastPort; ++i) {
    if (port.IsOpen()) port.Close();
    port.SetPortNumber(i);
    port.SetSettings(kLineSettings);
    port.SetRtsHandshake(true);
    port.SetBufferSizes(how.inBufferSize, 1000);
    if (!port.IsOpen() && !port.Open()) continue;
    const ModelAnswer a = AskModel(port, how.read);
    if (a == ModelAnswer::OurModel) return i;
    if (how.releaseOthers) port.Close();
    if (a == ModelAnswer::OtherModel) return 0;
  }
  return 0;
}

ModelAnswer AskModel(SerialPort& port, const ReplyReader& read) {
  // A port that keeps talking is drained for a bounded time only, and asked
  // no more once that did not quieten it: the caller closes it next.
  ProbeHow how;
  how.drainLimitMs = kSearchDrainLimitMs;
  const CollectedReply ready = ProbeReady(port, kSearchTimeoutMs, {}, how);
  if (ready.Failed() || (ready.bytes != "S" && ready.bytes != "R")) return ModelAnswer::None;
  port.Write("*IDN?");
  const CollectedReply idReply = read(12, kSearchTimeoutMs);
  const std::string& id = idReply.bytes;
  // A reply cut short still names the model in its first ten characters;
  // one with bytes behind it was shifted by something that is not ours.
  if (!idReply.surplus && id.size() >= 10 && id.compare(0, 10, kModelNumber) == 0) return ModelAnswer::OurModel;
  MsgBox("Wrong model instrument", MsgButtons::OK, MsgStyle::Critical, "Instrument ID");
  return ModelAnswer::OtherModel;
}

void SerialLink::OpenComPort(std::int16_t& port) {
  port = 0;
  const int found = FindAnalyserPort(port_, {0, false, Reader()});
  if (found == 0) return;
  port = static_cast<std::int16_t>(found);
  lost_ = false;
  // Nothing of ours is in its sweep memory, and its averaging and dwell are
  // whatever it was last sent: the first sweep or standard sends them.
  state_.holds.Forget();
}

ReplyReader SerialLink::Reader() {
  return [this](int count, double timeoutMs) {
    std::string bytes = ReadReply(count, timeoutMs);
    return CollectedReply{std::move(bytes), NoResponse()};
  };
}

void SerialLink::SendString(std::string_view text) { port_.Write(text); }

CollectedReply CollectReply(SerialPort& port, int count, double timeoutMs, const ReplyWait& wait) {
  CollectedReply reply;
  double deadline = NowMs() + timeoutMs;
  const bool wasOpen = port.IsOpen();
  const std::size_t wanted = static_cast<std::size_t>(std::max(count, 0));
  for (;;) {
    if (port.BytesWaiting() > 0) {
      reply.bytes += port.ReadAll();
      deadline = NowMs() + timeoutMs;
    }
    const double now = NowMs();
    // Silence, or a port that vanished under the wait: nothing more can come.
    const bool silent = now > deadline;
    if (!silent && reply.bytes.size() >= wanted) break;
    if (silent || (wasOpen && !port.IsOpen())) {
      reply.noResponse = true;
      break;
    }
    if (wait.progress) wait.progress(reply.bytes.size());
    // Sleep until bytes are waiting or the line has been silent for the
    // time-out: the wait ends as soon as the port is ready, and never before
    // the deadline (a wait ended short by rounding just waits again).
    const int left = static_cast<int>(std::max(1.0, std::ceil(deadline - NowMs())));
    if (!port.WaitForBytes(left) && !port.IsOpen()) {
      // A line that died under the wait ends it at once.
      if (wasOpen || !wait.waitOutClosedPort) {
        reply.noResponse = true;
        break;
      }
      // No instrument: the time-out is kept exactly all the same.
      Delay(left);
    }
  }
  if (reply.noResponse) {
    // Only a reply that stopped part-way can have a rest still to come; a
    // silent line has nothing to drain, and a late answer to it is cleared
    // by the next probe.
    if (!reply.bytes.empty() && wait.drainPartWay) DrainUntilQuiet(port);
    return reply;
  }
  reply.surplus = reply.bytes.size() > wanted;
  if (wait.wordAverages > 0 && !WordsWithinAverages(reply.bytes, wait.wordAverages)) reply.badWord = true;
  return reply;
}

bool WordsWithinAverages(std::string_view bytes, int numAverages) {
  const unsigned long limit = static_cast<unsigned long>(std::max(numAverages, 1)) * 65535UL;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const unsigned long word = (static_cast<unsigned long>(b[i]) << 16) | (static_cast<unsigned long>(b[i + 1]) << 8) | b[i + 2];
    if (word > limit) return false;
  }
  return true;
}

void DiscardWaiting(SerialPort& port) {
  if (port.IsOpen() && port.BytesWaiting() > 0) port.ReadAll();
}

void SendReadyProbe(SerialPort& port) {
  DiscardWaiting(port);
  port.Write("Q");
}

namespace {

bool IsReadyAnswer(const std::string& a) { return a == "R" || a == "S"; }

}  // namespace

CollectedReply ProbeReady(SerialPort& port, double timeoutMs, const ReplyWait& wait, const ProbeHow& how) {
  CollectedReply reply;
  bool inFront = false;
  for (int attempt = 0; attempt < std::max(how.attempts, 1); ++attempt) {
    if (attempt == 0 && how.line == ProbeLine::Check) {
      // Whatever is waiting came after the reply's count: it is the reply's.
      if (port.IsOpen() && port.BytesWaiting() > 0) inFront = true;
      port.Write("Q");
    } else {
      SendReadyProbe(port);
    }
    reply = CollectReply(port, 1, timeoutMs, wait);
    // A checking probe's answer is the instrument's "R" or "S"; any other
    // single byte came in front of it, and the answer is still to come.
    if (attempt == 0 && how.line == ProbeLine::Check && !reply.noResponse && !IsReadyAnswer(reply.bytes)) inFront = true;
    if (inFront && attempt == 0 && how.line == ProbeLine::Check && !reply.noResponse) {
      // Let the rest (and the answer behind it) come and go before the
      // instrument is asked on a cleared line.
      if (!DrainUntilQuiet(port, how.drainLimitMs)) break;
      continue;
    }
    if (!reply.surplus) break;
    // Something else is talking on the line (most likely the rest of a
    // sweep): let it finish before the instrument is asked again. A line
    // that never fell quiet is not asked again: it would crowd every answer.
    if (!DrainUntilQuiet(port, how.drainLimitMs)) break;
  }
  reply.inFront = inFront;
  return reply;
}

bool ClosesReply(const CollectedReply& probe) {
  return !probe.inFront && !probe.Failed() && IsReadyAnswer(probe.bytes);
}

ReplyClosing ClosingOf(const CollectedReply& probe) {
  if (ClosesReply(probe)) return ReplyClosing::Whole;
  return probe.inFront ? ReplyClosing::NotWhole : ReplyClosing::NoAnswer;
}

bool CloseReply(SerialPort& port, double timeoutMs, const ReplyWait& wait) {
  ProbeHow how;
  how.line = ProbeLine::Check;
  return ClosesReply(ProbeReady(port, timeoutMs, wait, how));
}

bool DrainUntilQuiet(SerialPort& port, double limitMs) {
  if (!port.IsOpen()) return true;
  const double limit = NowMs() + limitMs;
  double quietUntil = NowMs() + kDrainQuietMs;
  while (port.IsOpen()) {
    if (port.BytesWaiting() > 0) {
      port.ReadAll();
      quietUntil = NowMs() + kDrainQuietMs;
    }
    const double now = NowMs();
    if (now >= quietUntil) return true;
    if (now >= limit) return false;
    port.WaitForBytes(static_cast<int>(std::ceil(std::min(quietUntil, limit) - now)));
  }
  return true;
}

bool WaitForAbortEnd(SerialPort& port, std::string& text) {
  const double deadline = NowMs() + kAbortWaitMs;
  for (;;) {
    port.AppendAll(text);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "XX") == 0) return true;
    const double now = NowMs();
    if (now > deadline) return false;
    if (!port.WaitForBytes(static_cast<int>(std::max(1.0, std::ceil(deadline - now)))) && !port.IsOpen()) {
      return false;  // nothing more can come
    }
  }
}

void StopFailedSweep(SerialPort& port, bool mayAbort) {
  if (!port.IsOpen()) return;
  if (mayAbort && port.Write("O")) {
    std::string rest;
    WaitForAbortEnd(port, rest);
  }
  // Without the abort (or its "XX") the sweep may still be streaming, or
  // paused inside a record; whatever comes until the line falls quiet is its
  // rest. A sweep paused longer than that is caught by the next probe, whose
  // answer must come alone.
  DrainUntilQuiet(port);
}

std::string SerialLink::ReadUnclosedReply(int count, double timeoutMs, const ReplyWait& wait) {
  state_.NoResponse = kFalse;
  CollectedReply reply = CollectReply(port_, count, timeoutMs, wait);
  if (reply.Failed()) state_.NoResponse = kTrue;
  return std::move(reply.bytes);
}

std::string SerialLink::ReadReply(int count, double timeoutMs, const ReplyWait& wait) {
  std::string bytes = ReadUnclosedReply(count, timeoutMs, wait);
  // Its last bytes may still be on their way: the reply is whole only when
  // the instrument's next answer comes alone.
  if (!NoResponse()) CloseReply();
  return bytes;
}

bool SerialLink::EnsurePortOpen() {
  if (port_.IsOpen()) return true;
  lost_ = lost_ || port_.Vanished();
  // Whatever the instrument held may have gone with the link: it may have
  // been switched off, or another one put in its place.
  if (lost_) state_.holds.Forget();
  if (lost_ && otherModel_) return false;
  if (!port_.Open() || !lost_) return true;
  const ModelAnswer answer = AskModel(port_, Reader());
  if (answer != ModelAnswer::OurModel) {
    port_.Close();
    otherModel_ = oneModelCheck_ && answer == ModelAnswer::OtherModel;
    // Another model has been reported: nothing else is sent, and nothing
    // else is reported about it.
    return answer != ModelAnswer::OtherModel;
  }
  lost_ = false;
  if (Relinked) {
    ++relinks_;
    Relinked();
  }
  return true;
}

ReplyClosing SerialLink::CheckReady(ProbeLine line) {
  ProbeHow how;
  how.line = line;
  const ReplyClosing closing = ClosingOf(ProbeReady(port_, kProbeTimeoutMs, {}, how));
  state_.NoResponse = closing == ReplyClosing::Whole ? kFalse : kTrue;
  return closing;
}

void SerialLink::CloseReply() {
  if (!qv::CloseReply(port_, kProbeTimeoutMs)) state_.NoResponse = kTrue;
}

double AdcToVolts(double hi, double mid, double lo, int numAverages) {
  const double word = hi * 65536.0 + mid * 256.0 + lo;
  return (word / numAverages) / 65535.0 * 4.999924 - 2.5;
}

std::string AddressBytes(long value) {
  const long hi = value / 256;
  const long lo = value - 256 * hi;
  return std::string{static_cast<char>(hi & 0xFF), static_cast<char>(lo & 0xFF)};
}

}  // namespace qv
