#include "calibration/term_backup.h"

#include <algorithm>

namespace qv {

void CopyTerms(const Settings& settings, CalData& cal) {
  cal.CalStartFreq = settings.StartFreq;
  cal.CalStopFreq = settings.StopFreq;
  cal.CalFreqStep = settings.FreqStep;
  cal.CalNumPoints = settings.NumPoints;
  const int n = std::clamp<int>(settings.NumPoints, 0, kMaxPoints);
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    const PointArray& from = *cal.Terms.All(k);
    PointArray& to = *cal.Bak.All(k);
    for (int i = 1; i <= n; ++i) to[i] = from[i];
  }
}

}  // namespace qv
