#include "link/deembed.h"

#include "link/network_math.h"

namespace qv {

namespace {

TwoPort Fixture1At(const Measurement& m, int k) {
  return {{m.Fixture1S11Re[k], m.Fixture1S11Im[k]},
          {m.Fixture1S12Re[k], m.Fixture1S12Im[k]},
          {m.Fixture1S21Re[k], m.Fixture1S21Im[k]},
          {m.Fixture1S22Re[k], m.Fixture1S22Im[k]}};
}

TwoPort Fixture2At(const Measurement& m, int k) {
  return {{m.Fixture2S11Re[k], m.Fixture2S11Im[k]},
          {m.Fixture2S12Re[k], m.Fixture2S12Im[k]},
          {m.Fixture2S21Re[k], m.Fixture2S21Im[k]},
          {m.Fixture2S22Re[k], m.Fixture2S22Im[k]}};
}

// Steps are followed as listed even with both networks off: every division
// passes the floor of ComplexDiv, so a very weak S21 is changed by the round
// trip, which is what the program has always stored.
TwoPort RemoveNetworks(const State& st, const TwoPort& measured, int k) {
  TwoPort tm = SToT(measured);
  if (IsSet(st.settings.Fixture1On)) {
    const TwoPort n = InvertT(SToT(Fixture1At(st.meas, k)));
    tm = MatMul2x2(n, tm);
  }
  if (IsSet(st.settings.Fixture2On)) {
    const TwoPort n = InvertT(SToT(Fixture2At(st.meas, k)));
    tm = MatMul2x2(tm, n);
  }
  return TToS(tm);
}

const Complex kZero{0.0, 0.0};
const Complex kOne{1.0, 0.0};

}  // namespace

void DeembedS11Point(State& st, int p) {
  if (!IsSet(st.settings.Fixture1On)) return;
  Measurement& m = st.meas;
  const int k = p + 1;
  // A reflection measurement knows nothing of port 2: the measured network is
  // the reflection followed by an ideal one-way link.
  const TwoPort measured{{m.MeasS11Re[k], m.MeasS11Im[k]}, kZero, kOne, kZero};
  TwoPort tm = SToT(measured);
  const TwoPort n = InvertT(SToT(Fixture1At(m, k)));
  tm = MatMul2x2(n, tm);
  const TwoPort s = TToS(tm);
  m.MeasS11Re[k] = s.p11.real();
  m.MeasS11Im[k] = s.p11.imag();
}

void DeembedS21Point(State& st, int p) {
  Measurement& m = st.meas;
  const int k = p + 1;
  const TwoPort measured{kZero, kZero, {m.MeasS21Re[k], m.MeasS21Im[k]}, kZero};
  const TwoPort s = RemoveNetworks(st, measured, k);
  m.MeasS21Re[k] = s.p21.real();
  m.MeasS21Im[k] = s.p21.imag();
}

void DeembedS11S21Point(State& st, int p) {
  Measurement& m = st.meas;
  const int k = p + 1;
  const TwoPort measured{{m.MeasS11Re[k], m.MeasS11Im[k]}, kZero, {m.MeasS21Re[k], m.MeasS21Im[k]}, kZero};
  const TwoPort s = RemoveNetworks(st, measured, k);
  m.MeasS11Re[k] = s.p11.real();
  m.MeasS11Im[k] = s.p11.imag();
  m.MeasS21Re[k] = s.p21.real();
  m.MeasS21Im[k] = s.p21.imag();
}

void DeembedAllPoint(State& st, int p) {
  Measurement& m = st.meas;
  const int k = p + 1;
  const TwoPort measured{{m.MeasS11Re[k], m.MeasS11Im[k]},
                         {m.MeasS12Re[k], m.MeasS12Im[k]},
                         {m.MeasS21Re[k], m.MeasS21Im[k]},
                         {m.MeasS22Re[k], m.MeasS22Im[k]}};
  const TwoPort s = RemoveNetworks(st, measured, k);
  m.MeasS11Re[k] = s.p11.real();
  m.MeasS11Im[k] = s.p11.imag();
  m.MeasS12Re[k] = s.p12.real();
  m.MeasS12Im[k] = s.p12.imag();
  m.MeasS21Re[k] = s.p21.real();
  m.MeasS21Im[k] = s.p21.imag();
  m.MeasS22Re[k] = s.p22.real();
  m.MeasS22Im[k] = s.p22.imag();
}

}  // namespace qv
