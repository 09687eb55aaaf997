#include "link/standard_averaging.h"

#include <cstdint>

#include "link/state.h"

namespace qv {

bool WithStandardAveraging(Settings& set, const std::function<bool()>& raise, const std::function<void()>& giveBack,
                           const std::function<bool()>& measure) {
  std::int16_t saved = 0;
  if (set.NumAverages < kStandardAverages) {
    saved = set.NumAverages;
    set.NumAverages = kStandardAverages;
    if (!raise()) {
      // Its words would be divided by a count the instrument never summed.
      set.NumAverages = saved;
      return false;
    }
  }
  set.CalAverages = set.NumAverages;
  const bool complete = measure();
  if (saved > 0) {
    set.NumAverages = saved;
    giveBack();
  }
  return complete;
}

}  // namespace qv
