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
  SendReadyProbe(port);
  const CollectedReply ready = read(1, kSearchTimeoutMs);
  if (ready.noResponse || (ready.bytes != "S" && ready.bytes != "R")) return ModelAnswer::None;
  port.Write("*IDN?");
  const std::string id = read(12, kSearchTimeoutMs).bytes;
  if (id.size() >= 10 && id.compare(0, 10, kModelNumber) == 0) return ModelAnswer::OurModel;
  MsgBox("Wrong model instrument", MsgButtons::OK, MsgStyle::Critical, "Instrument ID");
  return ModelAnswer::OtherModel;
}

void SerialLink::OpenComPort(std::int16_t& port) {
  port = 0;
  const int found = FindAnalyserPort(port_, {0, false, Reader()});
  if (found == 0) return;
  port = static_cast<std::int16_t>(found);
  lost_ = false;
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
  for (;;) {
    if (port.BytesWaiting() > 0) {
      reply.bytes += port.ReadAll();
      deadline = NowMs() + timeoutMs;
    }
    const double now = NowMs();
    // Silence, or a port that vanished under the wait: nothing more can come.
    const bool silent = now > deadline;
    if (!silent && static_cast<int>(reply.bytes.size()) >= count) break;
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
  if (reply.noResponse) DrainUntilQuiet(port);
  return reply;
}

void DiscardWaiting(SerialPort& port) {
  if (port.IsOpen() && port.BytesWaiting() > 0) port.ReadAll();
}

void SendReadyProbe(SerialPort& port) {
  DiscardWaiting(port);
  port.Write("Q");
}

void DrainUntilQuiet(SerialPort& port) {
  if (!port.IsOpen()) return;
  const double limit = NowMs() + kDrainLimitMs;
  double quietUntil = NowMs() + kDrainQuietMs;
  while (port.IsOpen()) {
    if (port.BytesWaiting() > 0) {
      port.ReadAll();
      quietUntil = NowMs() + kDrainQuietMs;
    }
    const double end = std::min(quietUntil, limit);
    const double now = NowMs();
    if (now >= end) return;
    port.WaitForBytes(static_cast<int>(std::ceil(end - now)));
  }
}

std::string SerialLink::ReadReply(int count, double timeoutMs, const ReplyWait& wait) {
  state_.NoResponse = kFalse;
  CollectedReply reply = CollectReply(port_, count, timeoutMs, wait);
  if (reply.noResponse) state_.NoResponse = kTrue;
  return std::move(reply.bytes);
}

void SerialLink::EnsurePortOpen(bool relink) {
  if (port_.IsOpen()) return;
  lost_ = lost_ || port_.Vanished();
  if (lost_ && otherModel_) return;
  if (!port_.Open() || !lost_) return;
  const ModelAnswer answer = AskModel(port_, Reader());
  if (answer != ModelAnswer::OurModel) {
    port_.Close();
    otherModel_ = oneModelCheck_ && answer == ModelAnswer::OtherModel;
    return;
  }
  lost_ = false;
  if (relink && Relinked) Relinked();
}

void SerialLink::CheckReady() {
  state_.NoResponse = kFalse;
  SendReadyProbe(port_);
  const std::string reply = ReadReply(1, kProbeTimeoutMs);
  if (reply != "R" && reply != "S") state_.NoResponse = kTrue;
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
