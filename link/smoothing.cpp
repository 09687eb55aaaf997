#include "link/smoothing.h"

#include <cmath>
#include <cstdlib>

namespace qv {

int SmoothAperture(int smoothPercent, int numPoints) {
  int ap = static_cast<int>(std::floor(static_cast<double>(smoothPercent * numPoints) / 100));
  if (ap < 1) ap = 1;
  if (ap > 3 && ap % 2 == 0) --ap;
  return ap;
}

double SmoothTaperWeight(int half, int distance) {
  double w = 0.2 + 0.8 * (half - distance) / static_cast<double>(half - 1);
  if (w > 1) w = 1;
  return w;
}

void SmoothTracePoint(State& st, Frontend& fe, int channel, int point, int slot) {
  const int numPoints = st.settings.NumPoints;
  const int ap = SmoothAperture(st.settings.SmoothPercent, numPoints);
  const int half = ap / 2;
  if (point < ap) return;

  DisplayChannel& ch = st.display.Channels[channel];
  const int graph = channel - 1;
  // Triangular taper from 0.2 at both ends, flat over the middle three points,
  // for apertures of 5 and more; plain average below.
  const bool tapered = ap > 3 && half >= 2;
  double sumRe = 0, sumIm = 0;
  float weightTotal = 0;
  for (int j = 0; j < ap; ++j) {
    const int k = point - ap + 1 + j;
    double w = 1;
    if (tapered) w = SmoothTaperWeight(half, std::abs(j - half));
    sumRe += w * ch.TraceVal[k];
    sumIm += w * ch.TraceIm[k];
    weightTotal = static_cast<float>(weightTotal + w);
  }

  const int c = point - half;
  ch.SmoothVal[c] = static_cast<float>(sumRe / weightTotal);
  ch.SmoothIm[c] = static_cast<float>(sumIm / weightTotal);
  fe.StoreTracePoint(c, graph, slot, ch.SmoothVal[c], ch.SmoothIm[c]);

  // The points before the first full window and after the last one repeat the
  // nearest smoothed value, so the trace spans the whole sweep.
  if (point == ap) {
    for (int k = 1; k <= half; ++k) {
      ch.SmoothVal[k] = ch.SmoothVal[c];
      ch.SmoothIm[k] = ch.SmoothIm[c];
      fe.StoreTracePoint(k, graph, slot, ch.SmoothVal[k], ch.SmoothIm[k]);
    }
  }
  if (point == numPoints && half >= 1) {
    const int last = numPoints - half;
    for (int k = point - half + 1; k <= numPoints; ++k) {
      ch.SmoothVal[k] = ch.SmoothVal[last];
      ch.SmoothIm[k] = ch.SmoothIm[last];
      fe.StoreTracePoint(k, graph, slot, ch.SmoothVal[k], ch.SmoothIm[k]);
    }
  }
}

}  // namespace qv
