/*
 * Converts the held sweep and each channel's memory trace from one reference impedance to another,
 * point by point from 1 to NumPoints. Arrays bundles the eight real and imaginary arrays of either
 * the measured set or the memory copies. Get and Put move one point between those arrays and a
 * TwoPort, while TakeMemories and GiveMemories do the same for each channel's stored memory,
 * matched by its parameter name. RenormaliseS does the arithmetic; the functions here only choose
 * which values go in and where the results go.
 */
#include "traces/impedance_conversion.h"

#include <cmath>

#include "link/network_math.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// Filler for the parameters that ConvertHeldTo does not take from the held data, so the conversion
// still receives a full two-port.
const Complex kAbsent(1e-6, 0);

struct Arrays {
  PointArray *s11r, *s11i, *s21r, *s21i, *s12r, *s12i, *s22r, *s22i;
};

Arrays Measured(Measurement& m) {
  return {&m.MeasS11Re, &m.MeasS11Im, &m.MeasS21Re, &m.MeasS21Im,
          &m.MeasS12Re, &m.MeasS12Im, &m.MeasS22Re, &m.MeasS22Im};
}

Arrays Copies(Measurement& m) {
  return {&m.ZoMemS11Re, &m.ZoMemS11Im, &m.ZoMemS21Re, &m.ZoMemS21Im,
          &m.ZoMemS12Re, &m.ZoMemS12Im, &m.ZoMemS22Re, &m.ZoMemS22Im};
}

TwoPort Get(const Arrays& a, int i) {
  return {Complex((*a.s11r)[i], (*a.s11i)[i]), Complex((*a.s12r)[i], (*a.s12i)[i]),
          Complex((*a.s21r)[i], (*a.s21i)[i]), Complex((*a.s22r)[i], (*a.s22i)[i])};
}

void Put(const Arrays& a, int i, const TwoPort& s) {
  (*a.s11r)[i] = s.p11.real(), (*a.s11i)[i] = s.p11.imag();
  (*a.s21r)[i] = s.p21.real(), (*a.s21i)[i] = s.p21.imag();
  (*a.s12r)[i] = s.p12.real(), (*a.s12i)[i] = s.p12.imag();
  (*a.s22r)[i] = s.p22.real(), (*a.s22i)[i] = s.p22.imag();
}

// Maps a channel's parameter name to its entry in the set. Any other name gives nullptr, and that
// channel is then skipped by both memory loops.
Complex* Slot(TwoPort& s, const std::string& param) {
  if (param == "S11") return &s.p11;
  if (param == "S21") return &s.p21;
  if (param == "S12") return &s.p12;
  if (param == "S22") return &s.p22;
  return nullptr;
}

// Each channel with a stored memory puts its point into the set; a later
// channel wins over an earlier one with the same parameter.
void TakeMemories(const State& s, int i, TwoPort& set) {
  for (int ch = 1; ch <= 4; ++ch) {
    const DisplayChannel& c = s.display.Channels[ch];
    if (!IsSet(c.MemoryStored)) continue;
    if (Complex* slot = Slot(set, c.Param)) *slot = Complex(c.MemVal[i], c.MemIm[i]);
  }
}

// Takes the set by value because Slot needs a modifiable TwoPort to hand back a pointer into it.
// Only channels with a stored memory and a known parameter are written.
void GiveMemories(State& s, int i, TwoPort set) {
  for (int ch = 1; ch <= 4; ++ch) {
    DisplayChannel& c = s.display.Channels[ch];
    if (!IsSet(c.MemoryStored)) continue;
    if (Complex* slot = Slot(set, c.Param)) {
      c.MemVal[i] = slot->real();
      c.MemIm[i] = slot->imag();
    }
  }
}

}  // namespace

std::optional<float> ReadSystemImpedance(const std::string& entry) {
  // Checked before it is narrowed: "1e400" or "1e39" fit no Single.
  const double z = std::floor(Val(entry));
  // The negated test also returns nullopt for NaN, which fails both comparisons. Example: "12.7"
  // floors to 12 and is accepted; "9.99" floors to 9 and is refused.
  if (!(z >= 10 && z <= 200)) return std::nullopt;
  return static_cast<float>(z);
}

void ConvertHeldToFifty(State& s) {
  const float from = s.settings.SystemZ0;
  const Arrays meas = Measured(s.meas);
  const Arrays copies = Copies(s.meas);
  for (int i = 1; i <= s.settings.NumPoints; ++i) {
    Put(meas, i, RenormaliseS(from, 50.0f, Get(meas, i)));
    // The memory copies fill every parameter first, so a parameter with no channel memory still
    // converts from its copy. The copies themselves are not written back.
    TwoPort mem = Get(copies, i);
    TakeMemories(s, i, mem);
    GiveMemories(s, i, RenormaliseS(from, 50.0f, mem));
  }
}

void ConvertHeldTo(State& s, float zsys) {
  const float from = s.settings.SystemZ0;
  const CalData& cal = s.cal;
  const Arrays meas = Measured(s.meas);
  const Arrays copies = Copies(s.meas);
  for (int i = 1; i <= s.settings.NumPoints; ++i) {
    const TwoPort held = Get(meas, i);
    TwoPort in{kAbsent, kAbsent, kAbsent, kAbsent};
    // Only the first set flag counts, in this order: with CalS11On and CalS21On both set, only S11
    // is kept.
    if (IsSet(cal.CalS11On)) {
      in.p11 = held.p11;
    } else if (IsSet(cal.CalS21On)) {
      in.p21 = held.p21;
    } else if (IsSet(cal.CalS11S21On)) {
      in.p11 = held.p11;
      in.p21 = held.p21;
    } else {
      in = held;
    }
    Put(meas, i, RenormaliseS(from, zsys, in));

    // Here the memory set starts from kAbsent rather than from the copies. The result is stored in
    // the copies as well, so a later ConvertHeldToFifty reads the zsys values.
    TwoPort mem{kAbsent, kAbsent, kAbsent, kAbsent};
    TakeMemories(s, i, mem);
    const TwoPort out = RenormaliseS(from, zsys, mem);
    Put(copies, i, out);
    GiveMemories(s, i, out);
  }
}

}  // namespace qv
