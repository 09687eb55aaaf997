#include <utility>

#include "automation/engine.h"
#include "link/serial_link.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv::lib {

void SendString(Context& c, std::string_view s) { c.Port().Write(s); }

std::string ReadCounted(Context& c, std::int32_t count, double timeoutMs,
                        const std::function<void(std::size_t)>& progress) {
  LibraryState& st = *c.state;
  st.lib.CommError = kFalse;
  st.shared.link.NoResponse = kFalse;
  // A port closed already (no instrument) is waited out, as the library
  // always has; one that closes under the wait ends it at once.
  CollectedReply reply = CollectReply(c.Port(), count, timeoutMs, {progress, true});
  if (reply.Failed()) {
    st.lib.CommError = kTrue;
    st.shared.link.NoResponse = kTrue;
  }
  return std::move(reply.bytes);
}

std::string ReadReply(Context& c, std::int32_t count, std::int32_t timeoutMs) {
  return ReadCounted(c, count, timeoutMs, {});
}

// Any single character counts as ready: the line was cleared before the
// probe and nothing followed the answer, so it is the instrument's own.
std::string CheckReady(Context& c) {
  LibraryState& st = *c.state;
  st.lib.CommError = kFalse;
  st.shared.link.NoResponse = kFalse;
  CollectedReply r = ProbeReady(c.Port(), kProbeTimeoutMs, {{}, true});
  if (r.Failed()) {
    st.lib.CommError = kTrue;
    st.shared.link.NoResponse = kTrue;
    return "E";
  }
  return std::move(r.bytes);
}

std::int16_t OpenComPort(Context& c) {
  LibraryState& st = *c.state;
  std::int16_t& commPort = st.shared.link.CommPort;
  commPort = 0;
  PortSearch search;
  search.inBufferSize = 25000;
  search.releaseOthers = true;
  search.read = [&c](int count, double timeoutMs) {
    std::string bytes = ReadCounted(c, count, timeoutMs, {});
    return CollectedReply{std::move(bytes), IsSet(c.state->shared.link.NoResponse)};
  };
  commPort = static_cast<std::int16_t>(FindAnalyserPort(c.Port(), search));
  const std::int16_t result = commPort;
  InitVariables(st);
  if (commPort > 0) {
    ReadInstrumentTables(c);
    MeasureRxOffset(c);
    st.lib.CommError = kFalse;
  } else {
    st.lib.CommError = kTrue;
  }
  return result;
}

std::string GetModelID(Context& c) {
  if (CheckReady(c) == "E") return {};
  SendString(c, "*IDN?");
  return ReadReply(c, 12, kProbeTimeoutMs);
}

std::int16_t ReadSerialNumber(Context& c) {
  std::int16_t& sn = c.state->shared.instrument.SerialNumber;
  if (CheckReady(c) == "E") {
    sn = 0;
    return 0;
  }
  SendString(c, std::string("P") + char(4) + char(0) + char(10));
  const std::string r = ReadReply(c, 4, 100);
  sn = CInt(Int(Val(r)));
  return sn;
}

std::int16_t GetInBufferCount(Context& c) { return CInt(c.Port().BytesWaiting()); }

std::string GetInputString(Context& c) { return c.Port().ReadAll(); }

double AdcToVolts(const Context& c, float b1, float b2, float b3) {
  return qv::AdcToVolts(b1, b2, b3, c.state->shared.settings.NumAverages);
}

}  // namespace qv::lib
