#pragma once
// Two-port network maths: scattering (S), cascade (T) and impedance (Z)
// parameters, 2 x 2 complex matrix product and inverse, and the change of
// reference impedance ("System Zo Conversion").
//
// T convention: (b1, a1) = T * (a2, b2), so the T matrix of two networks in
// cascade is T(first) * T(second) and a perfect thru has T = identity.
//
// Every product goes through ComplexMul and every quotient through ComplexDiv,
// in the program's order of operations: a divisor with squared magnitude below
// 1e-11 is floored, so nothing here ever faults, and results near that floor
// are the ones users have always seen. The change of reference impedance is
// the exception: it goes straight from S to S, so that it stays accurate for
// networks close to |S| = 1, and floors only a denominator that is zero.

#include "link/complex_math.h"

namespace qv {

// A two-port parameter set (S, T or Z) or a 2 x 2 complex matrix.
struct TwoPort {
  Complex p11, p12, p21, p22;
};

TwoPort SToT(const TwoPort& s);
TwoPort TToS(const TwoPort& t);
// C = A * B.
TwoPort MatMul2x2(const TwoPort& a, const TwoPort& b);
TwoPort InvertT(const TwoPort& m);
// Reference impedances are single precision, as the settings hold them.
TwoPort SToZ(float z0, const TwoPort& s);
TwoPort ZToS(float zr, const TwoPort& z);
// S referred to z0 -> S referred to zref, accurate for any passive network
// (|S| up to 0.99999 and beyond) with both references positive.
TwoPort RenormaliseS(float z0, float zref, const TwoPort& s);

}  // namespace qv
