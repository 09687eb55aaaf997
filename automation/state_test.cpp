// Per-thread library state and its defaults.

#include <thread>

#include "automation/library_test_support.h"

namespace qv::lib::testing {
namespace {

using StateTest = LibraryTest;

// InitVar must answer "OK" and give each listed field its value, for both the shared State and the
// LibraryOnly part; the ASSERT keeps a failed InitVar from producing a long list of misleading
// field mismatches.
TEST_F(StateTest, EveryDefaultIsSetByInitVar) {
  ASSERT_EQ(q->InitVar(), "OK");
  const State& s = st().shared;
  const LibraryOnly& lib = st().lib;
  // Every numeric default is widened to double, so flags, integers, floats and doubles all go
  // through one EXPECT_DOUBLE_EQ loop, with the row name naming the field that failed.
  struct Row {
    const char* name;
    double got, want;
  };
  // Derived defaults follow from their neighbours: FreqStep is (3e9 - 3e6) / (101 - 1) = 29970000,
  // the same for CalFreqStep, and TdStep spreads TdT2 - TdT1 = 161.667 - (-5) = 166.667 over 1023
  // intervals. Array rows probe index 1 and index 1024, so both ends of the point arrays are set.
  const Row rows[] = {
      {"SystemZ0", s.settings.SystemZ0, 50},
      {"RenormOn", double(s.settings.RenormOn), 0},
      {"RenormInhibit", double(s.settings.RenormInhibit), 0},
      {"EepromLevel1Addr", s.instrument.EepromLevel1Addr, 1024},
      {"EepromLevel2Addr", s.instrument.EepromLevel2Addr, 5888},
      {"EepromRxCalAddr", s.instrument.EepromRxCalAddr, 11008},
      {"EepromRxDcAddr", s.instrument.EepromRxDcAddr, 20219},
      {"LevelTableStart", s.instrument.LevelTableStart, 3e6},
      {"LevelTableStep", s.instrument.LevelTableStep, 20e6},
      {"NumPoints", double(s.settings.NumPoints), 101},
      {"FreqMultiplier", s.settings.FreqMultiplier, 1e6},
      {"StartFreq", s.settings.StartFreq, 3e6},
      {"StopFreq", s.settings.StopFreq, 3e9},
      {"FreqStep", s.settings.FreqStep, 29970000},
      {"Port1Level", s.settings.Port1Level, 0},
      {"Level2Target", double(s.instrument.Level2Target), 13},
      {"LevelTableOffset", s.instrument.LevelTableOffset, 128},
      {"NumAverages", double(s.settings.NumAverages), 1},
      {"CalAverages", double(s.settings.CalAverages), 1},
      {"AveragesSent", double(s.settings.AveragesSent), 0},
      {"SmoothingOn", double(lib.SmoothingOn), 0},
      {"SmoothPercent", double(s.settings.SmoothPercent), 3},
      {"SweepIdle", double(s.run.SweepIdle), -1},
      {"SweepLoaded", double(s.run.SweepLoaded), 0},
      {"DwellOn", double(s.settings.DwellOn), 0},
      {"TdT1", s.settings.TdT1, -5},
      {"TdT2", s.settings.TdT2, 161.667},
      {"TdStep", s.settings.TdStep, 166.667 / 1023},
      {"TdDcResistance", s.settings.TdDcResistance, 50},
      {"TdKaiserOrder", double(s.settings.TdKaiserOrder), 5},
      {"GdStaleS12", double(lib.GdStaleS12), -1},
      {"GdMemStaleS22", double(lib.GdMemStaleS22), -1},
      {"TdStaleS21", double(lib.TdStaleS21), -1},
      {"CalStartFreq", s.cal.CalStartFreq, 3e6},
      {"CalStopFreq", s.cal.CalStopFreq, 3e9},
      {"CalFreqStep", s.cal.CalFreqStep, 29970000},
      {"ThruDataPresent", double(s.kit.ThruDataPresent), 0},
      {"CalSweepChanged", double(s.cal.CalSweepChanged), 0},
      {"MeasS11Re(1)", s.meas.MeasS11Re[1], 1},
      {"MeasS22Re(1024)", s.meas.MeasS22Re[1024], 1},
      {"MeasS21Re(7)", s.meas.MeasS21Re[7], 0},
      {"MemS21Re(1024)", lib.MemS21Re[1024], 1},
      {"MemS12Re(1)", lib.MemS12Re[1], 1},
      {"MemS11Re(1)", lib.MemS11Re[1], 0},
      {"Fixture1S21Re(5)", s.meas.Fixture1S21Re[5], 1},
      {"Fixture2S12Re(1024)", s.meas.Fixture2S12Re[1024], 1},
      {"Fixture2S11Re(5)", s.meas.Fixture2S11Re[5], 0},
      {"CalPresent", double(s.cal.CalPresent), 0},
      {"Cal12TermOn", double(s.cal.Cal12TermOn), 0},
      {"RxOffsetA", s.instrument.RxOffsetA, 0},
      {"Kit1OpenC0", s.kit.Kit1OpenC0, 2.5e-15},
      {"Kit1OpenC1", s.kit.Kit1OpenC1, 2.9e-25},
      {"Kit1OpenC2", s.kit.Kit1OpenC2, -1e-35},
      {"Kit1OpenC3", s.kit.Kit1OpenC3, 2.4e-46},
      {"Kit2OpenC3", s.kit.Kit2OpenC3, 2.4e-46},
      {"Kit1Male", double(s.kit.Kit1Male), -1},
      {"Kit2Male", double(s.kit.Kit2Male), 0},
      {"IsolationMethod", double(s.cal.IsolationMethod), 0},
      {"MemoryValid", double(s.display.MemoryValid), 0},
      {"LimitSegS12(8).MaxLimit", lib.LimitSegS12[8].MaxLimit, 400},
      {"LimitSegS11(1).MinLimit", lib.LimitSegS11[1].MinLimit, -400},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place, so a value such as 166.667 / 1023,
  // computed the same way on both sides, compares equal.
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(r.got, r.want) << r.name;
  // The text defaults cannot go through the double table, so each is compared as a string.
  EXPECT_EQ(s.settings.TdDcMode, "Auto");
  EXPECT_EQ(s.settings.TdWindow, "KaiserB");
  EXPECT_EQ(s.display.MemoryOp, "Divide");
  EXPECT_EQ(s.cal.CalTypeName, "both");
  EXPECT_EQ(s.settings.RefPlaneUnits, "mm");
  EXPECT_EQ(s.kit.Kit1Name, "Default");
  EXPECT_EQ(s.kit.Kit2Name, "Default");
  EXPECT_EQ(s.run.SweepStatusText, "Sweep Off");
}

// The first group of writes covers calibration flags and terms, kit data, limit segments and
// reference lengths, which InitVar must set back. The second group covers the link, instrument
// tables and readings, run flags and the measured, standard, raw and backup arrays, which must
// survive it.
TEST_F(StateTest, InitVarResetsChangedSettingsAndLeavesTheLinkAndTablesAlone) {
  State& s = st().shared;
  LibraryOnly& lib = st().lib;
  // Settings InitVar must reset...
  s.cal.CalPresent = s.cal.CalS11On = kTrue;
  s.cal.Terms.EDFRe[10] = 0.3;
  s.kit.LoadStdData1(50, 2) = 0.5f;
  lib.LimitSegS21[3] = {1e6, 2e6, 3, -3};
  s.settings.S21RefLength = 0.1f;
  // ...and what it must leave as it is.
  s.link.CommPort = 5;
  lib.CommError = kTrue;
  s.link.NoResponse = kTrue;
  s.instrument.SerialNumber = 417;
  lib.RxTemperature = 31.5f;
  lib.TestsDone = kTrue;
  s.instrument.LevelTable1(7, 3) = -9;
  s.instrument.Level1Code = 12;
  lib.RxCalTable(1, 100) = -4.5f;
  lib.RxCalEndByte = 150;
  s.instrument.RxOffsetInit = 1;
  s.instrument.RxOffsetHistory[2] = {1000, 2000};
  s.instrument.SynthTable[30] = 77;
  s.settings.CalPortLevel = -7;
  s.cal.CalNumPoints = 201;
  s.cal.ThruCalPresent = kTrue;
  s.run.AveragesRequest = kTrue;
  s.settings.AveragesWanted = 16;
  s.run.SweepOn = kTrue;
  s.run.SignalGenMode = kTrue;
  s.meas.StdOpen1Re[4] = 0.9;
  s.cal.Bak.ETFRe[2] = 0.8;
  s.meas.RawS11Re[3] = 0.7;

  // Every write above happens before this single InitVar, so each expectation below tests only
  // what InitVar does.
  ASSERT_EQ(q->InitVar(), "OK");

  EXPECT_FALSE(IsSet(s.cal.CalPresent));
  EXPECT_FALSE(IsSet(s.cal.CalS11On));
  EXPECT_EQ(s.cal.Terms.EDFRe[10], 0);
  EXPECT_EQ(s.kit.LoadStdData1(50, 2), 0);
  // A reset limit segment takes the same 400 and -400 limits that the defaults table expects for
  // LimitSegS12 and LimitSegS11.
  EXPECT_EQ(lib.LimitSegS21[3], (LimitSegment{0, 0, 400, -400}));
  EXPECT_EQ(s.settings.S21RefLength, 0);

  EXPECT_EQ(s.link.CommPort, 5);
  EXPECT_TRUE(IsSet(lib.CommError));
  EXPECT_TRUE(IsSet(s.link.NoResponse));
  EXPECT_EQ(s.instrument.SerialNumber, 417);
  EXPECT_EQ(lib.RxTemperature, 31.5f);
  EXPECT_TRUE(IsSet(lib.TestsDone));
  EXPECT_EQ(s.instrument.LevelTable1(7, 3), -9);
  EXPECT_EQ(s.instrument.Level1Code, 12);
  EXPECT_EQ(lib.RxCalTable(1, 100), -4.5f);
  EXPECT_EQ(lib.RxCalEndByte, 150);
  EXPECT_EQ(s.instrument.RxOffsetInit, 1);
  EXPECT_EQ(s.instrument.RxOffsetHistory[2], (Instrument::OffsetPair{1000, 2000}));
  EXPECT_EQ(s.instrument.SynthTable[30], 77);
  EXPECT_EQ(s.settings.CalPortLevel, -7);
  EXPECT_EQ(s.cal.CalNumPoints, 201);
  EXPECT_TRUE(IsSet(s.cal.ThruCalPresent));
  EXPECT_TRUE(IsSet(s.run.AveragesRequest));
  EXPECT_EQ(s.settings.AveragesWanted, 16);
  EXPECT_TRUE(IsSet(s.run.SweepOn));
  EXPECT_TRUE(IsSet(s.run.SignalGenMode));
  EXPECT_EQ(s.meas.StdOpen1Re[4], 0.9);
  EXPECT_EQ(s.cal.Bak.ETFRe[2], 0.8);
  EXPECT_EQ(s.meas.RawS11Re[3], 0.7);
}

// A second Quorlink_02 on the test's thread sees InitVar run through q, and both objects return
// the same context. An object on a new thread starts from zeroed state, and its own InitVar does
// not reach this thread.
TEST_F(StateTest, ObjectsOnOneThreadShareStateAndAnotherThreadStartsZeroed) {
  Quorlink_02 second;
  ASSERT_EQ(q->InitVar(), "OK");
  // The reply matches the defaults table: StartFreq 3e6, StopFreq 3e9, FreqStep 29970000 and
  // NumPoints 101.
  EXPECT_EQ(second.GetInfo("FREQPLAN"), "3000000,3000000000,29970000,101,0");
  EXPECT_EQ(&second.context(), &q->context());

  std::string other, otherAfterInit;
  std::thread t([&] {
    Quorlink_02 elsewhere;
    other = elsewhere.GetInfo("FREQPLAN");
    elsewhere.InitVar();
    otherAfterInit = elsewhere.GetInfo("AVERSET");
  });
  // The lambda writes `other` and `otherAfterInit` by reference, so they are read only after join.
  t.join();
  EXPECT_EQ(other, "0,0,0,0,0");
  EXPECT_EQ(otherAfterInit, "1");
  // The other thread's InitVar did not touch this thread's state.
  st().shared.settings.NumAverages = 9;
  EXPECT_EQ(second.GetInfo("AVERSET"), "9");
}

// Before any InitVar the fixture's state is all zero, so the plan reads as zeros and the kit name
// is empty rather than the "Default" InitVar gives. The version string does not depend on state.
TEST_F(StateTest, StateBeforeAnyFndOrInitVarIsZero) {
  EXPECT_EQ(q->GetInfo("FREQPLAN"), "0,0,0,0,0");
  EXPECT_EQ(q->GetInfo("CALKIT1"), "");
  EXPECT_EQ(q->DLLVer(), "V1.31 March 2009");
}

}  // namespace
}  // namespace qv::lib::testing
