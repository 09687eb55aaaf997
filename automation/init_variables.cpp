/*
 * Resets the library's state to its starting values. The shared defaults are applied first, then
 * library-specific assignments overwrite any of the same fields. It sets smoothing, dwell and
 * time-domain settings, marks every group-delay and time-domain stale flag, fills measurement and
 * memory traces with 1 or 0, zeroes the receiver offsets and fills every limit segment alike.
 */
#include "automation/library_state.h"
#include "link/state_defaults.h"

namespace qv::lib {

void InitVariables(LibraryState& st) {
  ApplySharedDefaults(st.shared);

  Settings& set = st.shared.settings;
  Instrument& ins = st.shared.instrument;
  RunState& run = st.shared.run;
  CalData& cal = st.shared.cal;
  Measurement& m = st.shared.meas;
  Display& disp = st.shared.display;
  LibraryOnly& lib = st.lib;

  set.RenormInhibit = kFalse;
  set.CalAverages = 1;
  set.AveragesSent = kFalse;
  lib.SmoothingOn = kFalse;
  set.SmoothPercent = 3;
  set.DwellOn = kFalse;
  // Twelve flags in all: four group-delay, four group-delay memory and four time-domain, one per
  // parameter.
  for (Flag* f : {&lib.GdStaleS11, &lib.GdStaleS21, &lib.GdStaleS12, &lib.GdStaleS22, &lib.GdMemStaleS11,
                  &lib.GdMemStaleS21, &lib.GdMemStaleS12, &lib.GdMemStaleS22, &lib.TdStaleS11, &lib.TdStaleS21,
                  &lib.TdStaleS12, &lib.TdStaleS22})
    *f = kTrue;
  set.TdWindow = "KaiserB";
  set.TdDcResistance = 50.0f;
  set.TdKaiserOrder = 5;

  // Only the real parts of S11 and S22 are set to 1; their imaginary parts keep what the shared
  // defaults left.
  m.MeasS11Re.Fill(1.0);
  m.MeasS22Re.Fill(1.0);
  for (PointArray* a : {&lib.SmoothBufS11, &lib.SmoothBufS21, &lib.SmoothBufS12, &lib.SmoothBufS22,
                        &lib.GdDataS11, &lib.GdDataS21, &lib.GdDataS12, &lib.GdDataS22, &lib.GdMemS11,
                        &lib.GdMemS21, &lib.GdMemS12, &lib.GdMemS22})
    a->Fill(0);
  lib.MemS21Re.Fill(1.0);
  lib.MemS12Re.Fill(1.0);
  for (PointArray* a : {&lib.MemS11Re, &lib.MemS11Im, &lib.MemS21Im, &lib.MemS12Im, &lib.MemS22Re, &lib.MemS22Im})
    a->Fill(0);

  disp.MemoryOp = "Divide";
  ins.RxOffsetA = 0;
  ins.RxOffsetB = 0;
  cal.IsolationMethod = 0;
  disp.MemoryValid = kFalse;
  set.Fixture1On = set.Fixture2On = kFalse;
  run.SweepStatusText = "Sweep Off";
  for (LimitSegments* segs : {&lib.LimitSegS11, &lib.LimitSegS21, &lib.LimitSegS22, &lib.LimitSegS12})
    segs->Fill(LimitSegment{0, 0, 400, -400});
}

}  // namespace qv::lib
