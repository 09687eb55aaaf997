/*
 * Gives a State its factory values in a fixed order: the shared defaults first, then the main
 * window's own run flags, time-domain window, smoothing and offsets, the four markers and display
 * channels, the limit results, the measurement and memory arrays, the user labels and the colours.
 * Because ApplySharedDefaults runs first, any field that both it and this function set ends with
 * the value given here.
 */
#include "mainwindow/defaults.h"

#include "link/state.h"
#include "link/state_defaults.h"

namespace qv {

void ApplyDefaults(State& s) {
  ApplySharedDefaults(s);

  Settings& set = s.settings;
  Instrument& ins = s.instrument;
  RunState& run = s.run;
  Display& d = s.display;
  Measurement& m = s.meas;

  run.SweepOn = kFalse;
  run.ExitRequested = kFalse;
  run.SignalGenMode = kFalse;

  set.TdWindow = "Rect";

  set.SmoothPercent = 0;
  run.RxOffsetRequest = kFalse;
  ins.RxOffsetInit = 0;
  run.Timer1Ticks = 0;
  run.RedrawEvery = 4;
  ins.RxDcOffsetCorr = 0;

  d.MarkersOn = kFalse;
  // Channels and markers 1 to 4 are reset. For markers only the three flags are cleared, so a
  // marker keeps its point and comes back there when shown again.
  for (int k = 1; k <= 4; ++k) {
    MarkerRec& mk = d.Markers[k];
    mk.Shown = mk.IsRef = mk.IsActive = kFalse;  // the point stays
    DisplayChannel& c = d.Channels[k];
    c.Units = "dB";
    c.RefValue = 0.0;
    c.RefPos = 4;
    c.ScaleDiv = 10.0;
    c.Param = "S11";
    c.Format = "LogMag";
    c.IsActive = c.MemoryStored = c.LimitsOn = kFalse;
    for (int i = 1; i <= kMaxPoints; ++i) {
      c.UpperLimit[i] = 1000.0f;
      c.LowerLimit[i] = -1000.0f;
    }
  }

  d.DisplayMode = "Data";
  d.LimitAlarm = d.LimitsEnabled = kFalse;
  d.LimitResult.Failed = kFalse;
  d.LimitResult.ChanFail.Fill(kFalse);

  // The real parts of the S11 and S22 measurements and of all four memories start at 0.000001, not
  // zero, while the memories' imaginary parts start at zero.
  m.MeasS11Re.Fill(0.000001);
  m.MeasS22Re.Fill(0.000001);
  for (PointArray* a : {&m.ZoMemS11Re, &m.ZoMemS12Re, &m.ZoMemS21Re, &m.ZoMemS22Re}) a->Fill(0.000001);
  for (PointArray* a : {&m.ZoMemS11Im, &m.ZoMemS12Im, &m.ZoMemS21Im, &m.ZoMemS22Im}) a->Fill(0);

  // Labels 0 to 4 each become a single space, not an empty string.
  for (int i = 0; i <= 4; ++i) set.UserLabels[i] = " ";
  ApplyDefaultColours(set);
}

}  // namespace qv
