/*
 * Turns an embedding network file into per-sweep-point arrays. ReadEmbeddingNetwork parses a
 * Touchstone table into real/imaginary pairs and may fill the missing parameters with a through.
 * InterpolateNetwork then fits a natural cubic spline per column with Spline2 and evaluates it at
 * each sweep frequency with Splint2. ReinterpolateNetworks repeats this for kept networks when the
 * plan changes, and InterpolateOrReport turns a failure into a message box.
 */
#include "traces/embedding_files.h"

#include <cmath>

#include "platform/messages.h"

namespace qv {

// This is a tridiagonal forward sweep. y2 holds the factors and u the right-hand sides of the
// interior knots. Both ends keep a second derivative of 0 (natural spline), and fewer than three
// knots give all zeros, which is a straight line.
std::vector<double> Spline2(const std::vector<double>& x, const std::vector<double>& y) {
  const std::size_t n = x.size();
  std::vector<double> y2(n, 0.0), u(n, 0.0);
  for (std::size_t i = 1; i + 1 < n; ++i) {
    const double sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const double p = sig * y2[i - 1] + 2;
    y2[i] = (sig - 1) / p;
    u[i] = (6 * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  if (n > 0) y2[n - 1] = 0;
  // Back substitution runs from n-2 down to 0. Starting k at 0 when n is under 2 keeps the
  // unsigned counter from wrapping.
  for (std::size_t k = n >= 2 ? n - 1 : 0; k-- > 0;) y2[k] = y2[k] * y2[k + 1] + u[k];
  return y2;
}

std::optional<double> Splint2(const std::vector<double>& x, const std::vector<double>& y,
                              const std::vector<double>& y2, double xv) {
  const int n = static_cast<int>(x.size());
  if (n < 2) return std::nullopt;
  // 1-based bisection, the midpoint rounded half to even.
  int klo = 1, khi = n;
  while (khi - klo > 1) {
    // For example, klo 1 and khi 4 give 2.5, which rounds to 2.
    const int k = static_cast<int>(std::nearbyint((khi + klo) / 2.0));
    // x is taken as rising. A value below the first knot or above the last extrapolates from the
    // first or last interval.
    if (x[k - 1] > xv)
      khi = k;
    else
      klo = k;
  }
  const double h = x[khi - 1] - x[klo - 1];
  if (h == 0) return std::nullopt;
  // a and b weight the two ends of the interval and sum to 1.
  const double a = (x[khi - 1] - xv) / h, b = (xv - x[klo - 1]) / h;
  return a * y[klo - 1] + b * y[khi - 1] +
         ((a * a * a - a) * y2[klo - 1] + (b * b * b - b) * y2[khi - 1]) * h * h / 6;
}

EmbeddingNetwork ReadEmbeddingNetwork(std::string_view content, const EmbeddingRules& rules) {
  EmbeddingNetwork net;
  const TouchstoneFile f = ReadTouchstone(content, net.table);
  ConvertPairs(f, net.table, rules.dbAnglePi);
  net.last = f.last;
  net.fileType = f.fileType;
  // Each row 1..last is compared with the row before it.
  if (rules.equalNeighboursFail && net.last >= 2) {
    for (int r = 1; r <= net.last; ++r)
      if (net.table[r][0] == net.table[r - 1][0]) throw TouchstoneError("Division by zero");
  }
  if (!rules.throughWhereSilent) {
    // Only a "2" file writes 8 columns and a "21" file 4. A "1" file or one with no type writes 2.
    net.columns = f.fileType == "2" ? 8 : f.fileType == "21" ? 4 : 2;
    return net;
  }
  // Pairs in file order: S11, S21, S12, S22. Only whole pairs count as given.
  const int given = f.valueCount / 2;
  const float through[4] = {0, 1, 1, 0};
  for (int r = 0; r <= net.last; ++r) {
    for (int j = given; j < 4; ++j) {
      net.table[r][2 * j + 1] = through[j];
      net.table[r][2 * j + 2] = 0;
    }
  }
  return net;
}

bool InterpolateNetwork(State& s, int side, const EmbeddingNetwork& net) {
  const TouchstoneTable& table = net.table;
  Measurement& m = s.meas;
  PointArray* net1[8] = {&m.Fixture1S11Re, &m.Fixture1S11Im, &m.Fixture1S21Re, &m.Fixture1S21Im,
                         &m.Fixture1S12Re, &m.Fixture1S12Im, &m.Fixture1S22Re, &m.Fixture1S22Im};
  PointArray* net2[8] = {&m.Fixture2S11Re, &m.Fixture2S11Im, &m.Fixture2S21Re, &m.Fixture2S21Im,
                         &m.Fixture2S12Re, &m.Fixture2S12Im, &m.Fixture2S22Re, &m.Fixture2S22Im};
  PointArray** target = side == 0 ? net1 : net2;
  std::vector<double> x;
  for (int r = 0; r <= net.last; ++r) x.push_back(table[r][0]);
  for (int j = 1; j <= net.columns; ++j) {
    std::vector<double> y;
    for (int r = 0; r <= net.last; ++r) y.push_back(table[r][j]);
    const std::vector<double> y2 = Spline2(x, y);
    // Sweep point p (1-based) sits at StartFreq + (p-1)·FreqStep, and the arrays are indexed by p.
    for (int p = 1; p <= s.settings.NumPoints; ++p) {
      const double fr = (p - 1) * s.settings.FreqStep + s.settings.StartFreq;
      const std::optional<double> v = Splint2(x, y, y2, fr);
      if (!v) return false;
      (*target[j - 1])[p] = *v;
    }
  }
  return true;
}

bool InterpolateOrReport(State& s, int side, const EmbeddingNetwork& net) {
  if (InterpolateNetwork(s, side, net)) return true;
  MsgBox(kNetworkSplineError, MsgButtons::OK, MsgStyle::Exclamation, kNetworkSplineErrorTitle);
  return false;
}

void ReinterpolateNetworks(State& s, const KeptNetworks& networks, const std::function<void(int side)>& switchOff) {
  for (int side = 0; side <= 1; ++side) {
    const std::unique_ptr<EmbeddingNetwork>& net = networks[static_cast<std::size_t>(side)];
    // A side is skipped when it has no kept table or its fixture flag is off.
    if (!net || !IsSet(side == 0 ? s.settings.Fixture1On : s.settings.Fixture2On)) continue;
    // A network that no longer fits the new points is not used on them.
    if (!InterpolateOrReport(s, side, *net)) switchOff(side);
  }
}

}  // namespace qv
