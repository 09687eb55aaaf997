#pragma once
// Small value types shared by the emulator's models.

#include <complex>

namespace qv::emu {

using cplx = std::complex<double>;

// Scattering parameters of what is connected between the two test ports,
// referred to 50 ohm.
struct SParams {
  cplx s11{0.0, 0.0};
  cplx s12{0.0, 0.0};
  cplx s21{0.0, 0.0};
  cplx s22{0.0, 0.0};
};

}  // namespace qv::emu
