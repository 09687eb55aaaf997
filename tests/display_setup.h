#pragma once
// A plan and channel set-up for graph tests: channel 1 active, every channel
// in the given format with 10 units per division.

#include <array>

#include "link/state.h"

namespace qv::testing {

inline void SetPlanAndChannels(State& st, double start, double step, int points, const char* layout,
                               const std::array<const char*, 4>& params, const char* format = "LogMag") {
  Settings& s = st.settings;
  s.StartFreq = start;
  s.FreqStep = step;
  s.NumPoints = static_cast<std::int16_t>(points);
  s.StopFreq = start + (points - 1) * step;
  Display& d = st.display;
  d.ChannelLayout = layout;
  d.ActiveChannel = 1;
  for (int c = 1; c <= 4; ++c) {
    d.Channels[c].Param = params[c - 1];
    d.Channels[c].Format = format;
    d.Channels[c].ScaleDiv = 10;
  }
  d.Channels[1].IsActive = kTrue;
}

}  // namespace qv::testing
