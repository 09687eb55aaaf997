#include "automation/library_state.h"

namespace qv::lib {

void InitVariables(LibraryState& st) {
  Settings& set = st.shared.settings;
  Instrument& ins = st.shared.instrument;
  RunState& run = st.shared.run;
  CalData& cal = st.shared.cal;
  CalKit& kit = st.shared.kit;
  Measurement& m = st.shared.meas;
  Display& disp = st.shared.display;
  LibraryOnly& lib = st.lib;

  set.SystemZ0 = 50.0f;
  set.RenormOn = kFalse;
  set.RenormInhibit = kFalse;
  ins.EepromLevel1Addr = 1024;
  ins.EepromLevel2Addr = 5888;
  ins.EepromRxCalAddr = 11008;
  ins.EepromRxDcAddr = 20219;
  ins.LevelTableStart = 3e6;
  ins.LevelTableStep = 20e6;
  set.NumPoints = 101;
  set.FreqMultiplier = 1e6;
  set.StartFreq = 3e6;
  set.StopFreq = 3e9;
  set.FreqStep = (3e9 - set.StartFreq) / (set.NumPoints - 1);
  set.Port1Level = 0;
  ins.Level2Target = 13;
  ins.LevelTableOffset = 128;
  set.NumAverages = 1;
  set.CalAverages = 1;
  set.AveragesSent = kFalse;
  lib.SmoothingOn = kFalse;
  set.SmoothPercent = 3;
  run.SweepIdle = kTrue;
  run.SweepLoaded = kFalse;
  set.DwellOn = kFalse;
  set.TdT1 = -5;
  set.TdT2 = 161.667;
  for (Flag* f : {&lib.GdStaleS11, &lib.GdStaleS21, &lib.GdStaleS12, &lib.GdStaleS22, &lib.GdMemStaleS11,
                  &lib.GdMemStaleS21, &lib.GdMemStaleS12, &lib.GdMemStaleS22, &lib.TdStaleS11, &lib.TdStaleS21,
                  &lib.TdStaleS12, &lib.TdStaleS22})
    *f = kTrue;
  set.TdStep = (161.667 - set.TdT1) / 1023;
  set.TdDcMode = "Auto";
  set.TdWindow = "KaiserB";
  set.TdDcResistance = 50.0f;
  set.TdKaiserOrder = 5;
  cal.CalStartFreq = 3e6;
  cal.CalStopFreq = 3e9;
  cal.CalFreqStep = (set.StopFreq - set.StartFreq) / (set.NumPoints - 1);
  kit.LoadDataPresent1 = kit.LoadDataRead1 = kit.LoadDataPresent2 = kit.LoadDataRead2 = kFalse;
  kit.ThruDataPresent = kFalse;
  kit.LoadStdData1.Fill(0);
  kit.LoadStdData2.Fill(0);
  kit.ThruStdData.Fill(0);
  cal.CalSweepChanged = kFalse;

  m.MeasS11Re.Fill(1.0);
  m.MeasS22Re.Fill(1.0);
  for (PointArray* a : {&m.MeasS11Im, &m.MeasS22Im, &m.MeasS21Re, &m.MeasS21Im, &m.MeasS12Re, &m.MeasS12Im})
    a->Fill(0);
  for (int k = 0; k < ErrorTerms::kCount; ++k) cal.Terms.All(k)->Fill(0);
  for (PointArray* a : {&lib.SmoothBufS11, &lib.SmoothBufS21, &lib.SmoothBufS12, &lib.SmoothBufS22,
                        &lib.GdDataS11, &lib.GdDataS21, &lib.GdDataS12, &lib.GdDataS22, &lib.GdMemS11,
                        &lib.GdMemS21, &lib.GdMemS12, &lib.GdMemS22})
    a->Fill(0);
  lib.MemS21Re.Fill(1.0);
  lib.MemS12Re.Fill(1.0);
  for (PointArray* a : {&lib.MemS11Re, &lib.MemS11Im, &lib.MemS21Im, &lib.MemS12Im, &lib.MemS22Re, &lib.MemS22Im})
    a->Fill(0);
  // Both embedding networks a perfect thru.
  for (PointArray* a : {&m.Fixture1S11Re, &m.Fixture1S11Im, &m.Fixture1S21Im, &m.Fixture1S12Im, &m.Fixture1S22Re,
                        &m.Fixture1S22Im, &m.Fixture2S11Re, &m.Fixture2S11Im, &m.Fixture2S21Im, &m.Fixture2S12Im,
                        &m.Fixture2S22Re, &m.Fixture2S22Im})
    a->Fill(0);
  for (PointArray* a : {&m.Fixture1S21Re, &m.Fixture1S12Re, &m.Fixture2S21Re, &m.Fixture2S12Re}) a->Fill(1.0);

  disp.MemoryOp = "Divide";
  cal.CalPresent = cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
  cal.CalTypeName = "both";
  set.RefPlaneLength = 0;
  set.RefPlaneDelay = 0;
  set.S11RefLength = set.S11RefDelay = set.S22RefLength = set.S22RefDelay = 0;
  set.S21RefLength = set.S21RefDelay = set.S12RefLength = set.S12RefDelay = 0;
  set.RefPlaneUnits = "mm";
  ins.RxOffsetA = 0;
  ins.RxOffsetB = 0;
  kit.Kit1OpenC0 = 2.5e-15;
  kit.Kit1OpenC1 = 2.9e-25;
  kit.Kit1OpenC2 = -1e-35;
  kit.Kit1OpenC3 = 2.4e-46;
  kit.Kit2OpenC0 = kit.Kit1OpenC0;
  kit.Kit2OpenC1 = kit.Kit1OpenC1;
  kit.Kit2OpenC2 = kit.Kit1OpenC2;
  kit.Kit2OpenC3 = kit.Kit1OpenC3;
  kit.Kit1Name = "Default";
  kit.Kit2Name = "Default";
  kit.Kit1Male = kTrue;
  kit.Kit2Male = kFalse;
  kit.Kit1Offset = kit.Kit1OffsetDelay = kit.Kit2Offset = kit.Kit2OffsetDelay = 0;
  cal.IsolationMethod = 0;
  disp.MemoryValid = kFalse;
  set.DeembedOn = set.Fixture1On = set.Fixture2On = kFalse;
  run.SweepStatusText = "Sweep Off";
  for (LimitSegments* segs : {&lib.LimitSegS11, &lib.LimitSegS21, &lib.LimitSegS22, &lib.LimitSegS12})
    segs->Fill(LimitSegment{0, 0, 400, -400});
}

}  // namespace qv::lib
