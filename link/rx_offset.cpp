/*
 * Turns the six-byte reply into two 24-bit words divided by 256. Each new word is blended with the
 * five kept readings (the weights sum to 1) and then shifted into the history. The result maps
 * 0..65535 onto about -2.5..+2.5 V.
 */
#include "link/rx_offset.h"

namespace qv {

namespace {
int At(const std::string& r, std::size_t i) { return static_cast<unsigned char>(r[i]); }
}  // namespace

void StoreRxOffsetReading(Instrument& ins, const std::string& r) {
  const double a = (At(r, 0) * 65536.0 + At(r, 1) * 256.0 + At(r, 2)) / 256;
  const double b = (At(r, 3) * 65536.0 + At(r, 4) * 256.0 + At(r, 5)) / 256;
  auto& h = ins.RxOffsetHistory;
  // A first reading fills every slot, so the first result equals it.
  if (ins.RxOffsetInit == 0) {
    for (int i = 0; i <= 4; ++i) h[i] = {a, b};
    ins.RxOffsetInit = 1;
  }
  const double sa = 0.7 * a + 0.25 * h[0].Ref + 0.02 * h[1].Ref + 0.01 * h[2].Ref + 0.01 * h[3].Ref + 0.01 * h[4].Ref;
  const double sb =
      0.7 * b + 0.25 * h[0].Test + 0.02 * h[1].Test + 0.01 * h[2].Test + 0.01 * h[3].Test + 0.01 * h[4].Test;
  for (int i = 0; i < 4; ++i) h[i] = h[i + 1];
  h[4] = {a, b};
  ins.RxOffsetA = sa / 65535 * 4.999924 - 2.5;
  ins.RxOffsetB = sb / 65535 * 4.999924 - 2.5;
}

}  // namespace qv
