/*
 * Writes the start values the program and the automation library share into a State, group by
 * group through local references. It assigns fields directly, fills whole arrays with Fill and
 * reaches the error terms through ErrorTerms::All.
 */
#include "link/state_defaults.h"

#include "link/state.h"

namespace qv {

void ApplySharedDefaults(State& s) {
  Settings& set = s.settings;
  Instrument& ins = s.instrument;
  RunState& run = s.run;
  CalData& cal = s.cal;
  CalKit& kit = s.kit;
  Measurement& m = s.meas;

  set.SystemZ0 = 50.0f;
  set.RenormOn = kFalse;
  ins.EepromLevel1Addr = 1024;
  ins.EepromLevel2Addr = 5888;
  ins.EepromRxCalAddr = 11008;
  ins.EepromRxDcAddr = 20219;
  ins.LevelTableStart = 3000000;
  ins.LevelTableStep = 20000000;

  run.SweepIdle = kTrue;
  run.SweepLoaded = kFalse;
  // Must be set before FreqStep below, which divides by NumPoints - 1: with 101 points the step is
  // 2997000000 / 100 = 29970000 Hz.
  set.NumPoints = 101;
  set.FreqMultiplier = 1000000;
  // Chained assignment gives the frequency plan and the calibration plan the same start, stop and
  // step.
  set.StartFreq = cal.CalStartFreq = 3000000;
  set.StopFreq = cal.CalStopFreq = 3000000000.0;
  // From the constant span and the point count, not from the two frequencies.
  set.FreqStep = cal.CalFreqStep = 2997000000.0 / (set.NumPoints - 1);

  // The present and read flags are cleared together with the kit data arrays they describe.
  kit.LoadDataPresent1 = kit.LoadDataPresent2 = kFalse;
  kit.LoadDataRead1 = kit.LoadDataRead2 = kFalse;
  kit.ThruDataPresent = kFalse;
  kit.LoadStdData1.Fill(0);
  kit.LoadStdData2.Fill(0);
  kit.ThruStdData.Fill(0);

  cal.CalPresent = cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
  cal.CalTypeName = "both";
  cal.CalSweepChanged = kFalse;

  set.TdT1 = -5.0;
  set.TdT2 = 161.667;
  // The constant span TdT2 - TdT1 over 1023 steps.
  set.TdStep = 166.667 / 1023;
  set.TdDcMode = "Auto";

  set.Port1Level = 0;
  ins.Level2Target = 13;
  ins.LevelTableOffset = 128;
  set.NumAverages = 1;

  set.RefPlaneLength = set.RefPlaneDelay = 0;
  set.S11RefLength = set.S11RefDelay = set.S22RefLength = set.S22RefDelay = 0;
  set.S21RefLength = set.S21RefDelay = set.S12RefLength = set.S12RefDelay = 0;
  set.RefPlaneUnits = "mm";

  // The real parts of MeasS11 and MeasS22 are not in this list and keep whatever they held.
  for (PointArray* a : {&m.MeasS11Im, &m.MeasS22Im, &m.MeasS21Re, &m.MeasS21Im, &m.MeasS12Re, &m.MeasS12Im})
    a->Fill(0);
  // The index runs from 0 to kCount - 1, so All never reaches its out-of-range throw.
  for (int k = 0; k < ErrorTerms::kCount; ++k) cal.Terms.All(k)->Fill(0);
  // Both embedding networks a perfect thru.
  for (PointArray* a : {&m.Fixture1S21Re, &m.Fixture1S12Re, &m.Fixture2S21Re, &m.Fixture2S12Re}) a->Fill(1.0);
  for (PointArray* a : {&m.Fixture1S11Re, &m.Fixture1S11Im, &m.Fixture1S22Re, &m.Fixture1S22Im,
                        &m.Fixture1S21Im, &m.Fixture1S12Im, &m.Fixture2S11Re, &m.Fixture2S11Im,
                        &m.Fixture2S22Re, &m.Fixture2S22Im, &m.Fixture2S21Im, &m.Fixture2S12Im})
    a->Fill(0);
  set.DeembedOn = kFalse;

  // Both kits get the same open-standard coefficients; only the male flag differs, set for kit 1
  // and cleared for kit 2.
  kit.Kit1OpenC0 = kit.Kit2OpenC0 = 2.5E-15;
  kit.Kit1OpenC1 = kit.Kit2OpenC1 = 2.9E-25;
  kit.Kit1OpenC2 = kit.Kit2OpenC2 = -1E-35;
  kit.Kit1OpenC3 = kit.Kit2OpenC3 = 2.4E-46;
  kit.Kit1Name = kit.Kit2Name = "Default";
  kit.Kit1Male = kTrue;
  kit.Kit2Male = kFalse;
  kit.Kit1Offset = kit.Kit2Offset = 0;
  kit.Kit1OffsetDelay = kit.Kit2OffsetDelay = 0;
}

}  // namespace qv
