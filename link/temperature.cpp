#include "link/temperature.h"

#include "link/state.h"

namespace qv {

std::optional<float> ReadRxTemperature(const Exchange& x, State& s, double timeoutMs) {
  if (!x.probe()) {
    s.link.NoResponse = kTrue;
    return std::nullopt;
  }
  x.send("T");
  const CollectedReply r = x.read(2, timeoutMs, {});
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(r.bytes[i]); };
  // Anything but two bytes of a ten-bit reading was shifted by a byte that
  // is not the instrument's.
  if (r.Failed() || r.bytes.size() != 2 || byte(0) > 3) {
    s.link.NoResponse = kTrue;
    s.link.holds.Forget();
    return std::nullopt;
  }
  return static_cast<float>(((byte(0) * 256.0 + byte(1)) * 5 / 1024 - 2.45) / 0.049);
}

}  // namespace qv
