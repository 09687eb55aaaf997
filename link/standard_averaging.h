#pragma once
// The averaging around a calibration standard, as the program and the
// automation library both measure their standards.

#include <functional>

namespace qv {

struct Settings;

// Standards are measured with at least this many averages.
constexpr int kStandardAverages = 16;

// Runs `measure` with the averaging count raised to kStandardAverages when
// it is lower, and records the count the standard is measured with
// (CalAverages). `raise` sends the raised count (after its probe, with the
// deliverable's own message when it is not answered) and says whether the
// instrument took it. When it did not, the instrument still holds the count
// it had: nothing is measured, the state's count goes back, and the result
// is false. Otherwise the count goes back whether or not `measure`
// completed, in the state and, through `giveBack`, in the instrument: a
// failed standard must not leave either at the calibration's count.
bool WithStandardAveraging(Settings& set, const std::function<bool()>& raise, const std::function<void()>& giveBack,
                           const std::function<bool()>& measure);

}  // namespace qv
