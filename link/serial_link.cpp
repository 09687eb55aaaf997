#include "link/serial_link.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/serial_port.h"

namespace qv {

void SerialLink::OpenComPort(std::int16_t& port) {
  port = 0;
  for (int i = kFirstPort; i <= kLastPort; ++i) {
    if (port_.IsOpen()) port_.Close();
    port_.SetPortNumber(i);
    port_.SetSettings(kLineSettings);
    port_.SetRtsHandshake(true);
    port_.SetBufferSizes(0, 1000);
    if (!port_.IsOpen() && !port_.Open()) continue;
    const Answer a = AskModel();
    if (a == Answer::None) continue;
    if (a == Answer::OurModel) {
      port = static_cast<std::int16_t>(i);
      lost_ = false;
    }
    return;
  }
}

SerialLink::Answer SerialLink::AskModel() {
  SendString("Q");
  const std::string reply = ReadReply(1, kSearchTimeoutMs);
  if (NoResponse() || (reply != "S" && reply != "R")) return Answer::None;
  SendString("*IDN?");
  const std::string id = ReadReply(12, kSearchTimeoutMs);
  if (id.size() >= 10 && id.compare(0, 10, kModelNumber) == 0) return Answer::OurModel;
  MsgBox("Wrong model instrument", MsgButtons::OK, MsgStyle::Critical, "Instrument ID");
  return Answer::OtherModel;
}

void SerialLink::SendString(std::string_view text) { port_.Write(text); }

std::string SerialLink::ReadReply(int count, double timeoutMs) {
  double deadline = NowMs() + timeoutMs;
  std::string result;
  state_.NoResponse = kFalse;
  for (;;) {
    if (port_.BytesWaiting() > 0) {
      result += port_.ReadAll();
      deadline = NowMs() + timeoutMs;
    }
    const double now = NowMs();
    if (now > deadline) {
      state_.NoResponse = kTrue;
      break;
    }
    if (static_cast<int>(result.size()) >= count) break;
    // Wait for the next bytes instead of spinning; never past the deadline
    // by more than a slice.
    const double left = deadline - now;
    if (!port_.WaitForBytes(static_cast<int>(std::clamp(left, 1.0, 2.0)))) {
      if (!port_.IsOpen()) {
        // The port vanished: nothing more can come.
        state_.NoResponse = kTrue;
        break;
      }
    }
  }
  return result;
}

void SerialLink::EnsurePortOpen() {
  if (port_.IsOpen()) return;
  lost_ = lost_ || port_.Vanished();
  if (!port_.Open() || !lost_) return;
  if (AskModel() != Answer::OurModel) {
    port_.Close();
    return;
  }
  lost_ = false;
  if (Relinked) Relinked();
}

void SerialLink::CheckReady() {
  state_.NoResponse = kFalse;
  SendString("Q");
  const std::string reply = ReadReply(1, kProbeTimeoutMs);
  if (reply != "R" && reply != "S") state_.NoResponse = kTrue;
}

double AdcToVolts(int hi, int mid, int lo, int numAverages) {
  const double word = hi * 65536.0 + mid * 256.0 + lo;
  return (word / numAverages) / 65535.0 * 4.999924 - 2.5;
}

std::string AddressBytes(long value) {
  const long hi = value / 256;
  const long lo = value - 256 * hi;
  return std::string{static_cast<char>(hi & 0xFF), static_cast<char>(lo & 0xFF)};
}

}  // namespace qv
