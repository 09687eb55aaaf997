#pragma once
// The cal-kit model: what each standard of a port's kit reflects at a given
// frequency, as the error-term computations need it. The open is a fringing
// capacitance C(f) = C0 + C1 f + C2 f^2 + C3 f^3 referred to the system
// impedance; the short is -1; the load is ideal (0) or read from the kit's
// 101-row table through a spline. The offset of the open and short is not
// part of these models: the term computations rotate the solved source match
// and tracking by the offset delay instead.

#include <array>
#include <memory>

#include "calibration/spline.h"
#include "link/complex_math.h"
#include "link/state.h"

namespace qv {

using LoadTable = CheckedArray2<float, 1, 101, 1, 3>;
using ThruTable = CheckedArray2<float, 1, 101, 1, 9>;

// The values of one port's kit that the term computations use.
struct PortKit {
  double C0 = 0, C1 = 0, C2 = 0, C3 = 0;  // open capacitance polynomial
  float OffsetDelay = 0;                  // s, one way
  bool LoadDataPresent = false;
  const LoadTable* LoadStdData = nullptr;  // read only when LoadDataPresent
};

PortKit Port1Kit(const CalKit& kit);
PortKit Port2Kit(const CalKit& kit);

// Below this the capacitance of the floored computations is raised to it,
// so a kit of zero coefficients still gives an (almost ideal) open.
inline constexpr double kMinOpenCapacitance = 1e-20;

// C(f) in farads; with floorCapacitance a value below 1e-20 F becomes 1e-20 F.
double OpenCapacitance(const PortKit& k, double f, bool floorCapacitance);
// Reflection of the open at f (Hz) against z0 (ohms).
Complex OpenReflection(const PortKit& k, double f, float z0, bool floorCapacitance);
// Reflection of the short: -1 at every frequency.
Complex ShortReflection();
// A reflection seen through the kit's offset: gamma * exp(-j 2 pi f 2 delay),
// what the instrument sees of a standard placed behind the offset line.
Complex BehindOffset(Complex gamma, double f, double delay);

// The matched load of one port: the table through two splines, or ideal.
class LoadModel {
 public:
  explicit LoadModel(const PortKit& k);
  Complex At(double f);

 private:
  bool fromTable_ = false;
  std::unique_ptr<CSplineObject> re_, im_;
};

// S-parameters of a through standard.
struct TwoPortS {
  Complex S11, S21, S12, S22;
};

// The characterised through of the port-1 kit: eight splines on ThruStdData
// when ThruDataPresent, else all zero.
class ThroughModel {
 public:
  explicit ThroughModel(const CalKit& kit);
  TwoPortS At(double f);

 private:
  bool present_ = false;
  std::array<std::unique_ptr<CSplineObject>, 8> col_;
};

}  // namespace qv
