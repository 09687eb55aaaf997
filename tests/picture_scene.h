#pragma once
// A fixed scene for graph pictures: four 1024-point graphs (Smith, LogMag,
// Phase, SWR) with three markers, a memory trace with limit lines, a
// limit-failure mark and the "[Zo=" label, and a device whose sweeps fill
// the measured arrays. The picture test and the drawing benchmark share it.

#include <cmath>
#include <complex>
#include <cstdint>

#include "link/display_format.h"
#include "link/frontend.h"
#include "link/state.h"
#include "mainwindow/defaults.h"

namespace qv::testing {

using C = std::complex<double>;

// One sweep of a fixed device; `sweep` moves the resonance and the phase a
// little, so the second sweep redraws every trace.
struct Device {
  int sweep;
  C s11(int i) const { return 0.45 * (1 - 0.3 * std::sin(i * 0.013)) * std::polar(1.0, -(i * 0.021 + sweep * 0.4)); }
  C s21(int i) const {
    const double f = i, f0 = 480 + 60 * sweep, q = 6;
    return 0.9 / C(1, q * (f / f0 - f0 / f));
  }
  C s12(int i) const { return 0.95 * s21(i) * std::polar(1.0, -0.002 * i); }
  C s22(int i) const { return C(0.2 + 0.12 * std::cos(i * 0.05 + sweep), 0.1 * std::sin(i * 0.031)); }
};

inline void Measure(State& st, const Device& d, int i) {
  Measurement& m = st.meas;
  const C a = d.s11(i), b = d.s21(i), c = d.s12(i), e = d.s22(i);
  m.MeasS11Re[i] = a.real(), m.MeasS11Im[i] = a.imag();
  m.MeasS21Re[i] = b.real(), m.MeasS21Im[i] = b.imag();
  m.MeasS12Re[i] = c.real(), m.MeasS12Im[i] = c.imag();
  m.MeasS22Re[i] = e.real(), m.MeasS22Im[i] = e.imag();
}

inline void SetUpPictureScene(State& st) {
  ApplyDefaults(st);
  st.settings.ScreenScaleX = st.settings.ScreenScaleY = 1;
  st.settings.NumPoints = 1024;
  st.settings.StartFreq = 3e6;
  st.settings.FreqStep = 3e6;
  st.settings.StopFreq = 3e6 + 1023 * 3e6;
  st.settings.RenormOn = kTrue;
  st.settings.SystemZ0 = 75;
  Display& d = st.display;
  d.ChannelLayout = "all";
  d.ActiveChannel = 2;
  struct Ch {
    const char *param, *format, *units;
    double ref, scale;
    int refPos;
  };
  const Ch chans[] = {{"S11", "Smith", "U", 0, 1, 4},
                      {"S21", "LogMag", "dB", 0, 10, 1},
                      {"S12", "Phase", "deg", 0, 45, 4},
                      {"S22", "SWR", "U", 1, 0.5, 8}};
  for (int c = 1; c <= 4; ++c) {
    DisplayChannel& ch = d.Channels[c];
    ch.Param = chans[c - 1].param;
    ch.Format = chans[c - 1].format;
    ch.Units = chans[c - 1].units;
    ch.RefValue = chans[c - 1].ref;
    ch.ScaleDiv = chans[c - 1].scale;
    ch.RefPos = static_cast<std::int16_t>(chans[c - 1].refPos);
    ch.IsActive = ToFlag(c == 2);
  }
  // Markers: 1 shown, 2 the active one, 3 the delta reference.
  d.MarkersOn = kTrue;
  const int points[] = {0, 200, 480, 700, 900};
  for (int m = 1; m <= 4; ++m) {
    d.Markers[m].Shown = ToFlag(m <= 3);
    d.Markers[m].IsActive = ToFlag(m == 2);
    d.Markers[m].IsRef = ToFlag(m == 3);
    d.Markers[m].Point = static_cast<std::int16_t>(points[m]);
  }
  // A memory of S21 on channel 2, its limit lines, and a failure on channel 4.
  d.DisplayMode = "Data+";
  DisplayChannel& ch2 = d.Channels[2];
  ch2.MemoryStored = kTrue;
  ch2.MemParam = "S21";
  const Device memory{2};
  for (int i = 1; i <= 1024; ++i) {
    ch2.MemVal[i] = memory.s21(i).real();
    ch2.MemIm[i] = memory.s21(i).imag();
    ch2.UpperLimit[i] = i < 512 ? -5.0f : -2.0f;
    ch2.LowerLimit[i] = -60.0f + static_cast<float>(i) / 40;
  }
  ch2.LimitsOn = kTrue;
  d.LimitsEnabled = d.LimitAlarm = kTrue;
  d.LimitResult.Failed = kTrue;
  d.LimitResult.ChanFail[4] = kTrue;
  d.LimitResult.FailPoint[4] = 333;
  st.cal.CalPresent = st.cal.Cal12TermOn = kTrue;
  st.run.RedrawEvery = 10;

}

// Point k of the running sweep as the parsers hand it over: every parameter
// into the channels that show it.
inline void StoreSweepPoint(State& st, Frontend& fe, DisplayConverter& conv, int k) {
  const Measurement& m = st.meas;
  st.run.PointsDoneAll = static_cast<std::int16_t>(k);
  conv.StorePointAllChannels(st, fe, m.MeasS11Re[k], m.MeasS11Im[k], k, "S11", 0);
  conv.StorePointAllChannels(st, fe, m.MeasS21Re[k], m.MeasS21Im[k], k, "S21", 0);
  conv.StorePointAllChannels(st, fe, m.MeasS12Re[k], m.MeasS12Im[k], k, "S12", 0);
  conv.StorePointAllChannels(st, fe, m.MeasS22Re[k], m.MeasS22Im[k], k, "S22", 0);
}

}  // namespace qv::testing
