#pragma once
// The shared measurement and settings state of the program: one object that
// every subsystem reads and writes, grouped into a few plain records. Names
// are the ones used throughout the measurement code; widths follow the values
// the instrument, the state file and the windows exchange (16-bit flags with
// true = -1, 16-bit integers, singles where the stored precision is single).

#include <cstdint>
#include <string>

#include "link/checked_array.h"
#include "link/instrument_holds.h"

namespace qv {

using Flag = std::int16_t;
constexpr Flag kTrue = -1;
constexpr Flag kFalse = 0;
inline Flag ToFlag(bool b) { return b ? kTrue : kFalse; }
inline bool IsSet(Flag f) { return f != 0; }

constexpr int kMaxPoints = 1024;

using PointArray = CheckedArray<double, 1, kMaxPoints>;          // sweep points 1..1024
using TraceArray = CheckedArray<double, 0, kMaxPoints>;          // channel traces 0..1024
using TraceArraySingle = CheckedArray<float, 0, kMaxPoints>;

// ---------------------------------------------------------------------------
// Frequency plan, instrument-side settings, reference planes, time domain,
// colours and labels.
struct Settings {
  double StartFreq = 0;      // Hz
  double StopFreq = 0;       // Hz
  double FreqStep = 0;       // Hz, (StopFreq - StartFreq) / (NumPoints - 1)
  std::int16_t NumPoints = 0;
  double FreqMultiplier = 0; // plan entry unit of the calibration window: 1e6 or 1000
  double Port1Level = 0;     // dBm, 0 to -20
  std::int16_t CalPortLevel = 0;
  std::int16_t NumAverages = 0;    // 1 (off) to 255
  std::int16_t AveragesWanted = 0; // 1 to 255
  std::int16_t CalAverages = 0;
  Flag AveragesSent = kFalse;
  std::int16_t SmoothPercent = 0;
  Flag DwellOn = kFalse;
  float SystemZ0 = 0;        // ohms
  Flag RenormOn = kFalse;
  Flag RenormInhibit = kFalse;
  Flag DeembedOn = kFalse;
  Flag Fixture1On = kFalse;
  Flag Fixture2On = kFalse;

  // Reference planes: lengths in metres, delays in seconds.
  std::string RefPlaneUnits;  // "cm", "mm", "ns", "ps"
  float RefPlaneLength = 0;
  float RefPlaneDelay = 0;
  double S11RefLength = 0, S11RefDelay = 0;
  double S22RefLength = 0, S22RefDelay = 0;
  float S21RefLength = 0, S21RefDelay = 0;
  float S12RefLength = 0, S12RefDelay = 0;

  // Time domain, ns.
  double TdT1 = 0, TdT2 = 0, TdStep = 0;
  std::string TdWindow;        // "Rect", "RaisedCos", "KaiserB"
  std::int16_t TdKaiserOrder = 0;
  std::string TdDcMode;        // "Auto", "Open", "Short", "Res"
  float TdDcResistance = 0;

  // Display colours (RGB as 0x00BBGGRR, the order the state file keeps).
  std::int32_t ColourBackground = 0, ColourGrid = 0, ColourDataTrace = 0, ColourMemoryTrace = 0,
               ColourText = 0, ColourOutline = 0, ColourLimit = 0;
  Flag PrintDefaultColours = kFalse;
  std::int32_t PickedColour = 0;
  CheckedArray<std::string, 0, 4> UserLabels;
  float ScreenScaleY = 0;  // screen height / design height, before the clamp to 1
  float ScreenScaleX = 0;
  Flag RedrawPassFlag = kFalse;
};

// ---------------------------------------------------------------------------
// Instrument identity, tables read at start-up, sweep-memory image and the
// receiver offsets.
struct Instrument {
  std::string FirmwareVersion;  // first three characters of the "V" reply, "0.0" without one
  std::int16_t SerialNumber = 0;
  CheckedArray<double, 1, 23000> SynthTable;  // element a + 1 mirrors sweep-memory address a
  CheckedArray2<double, 1, 149, 0, 31> LevelTable1;
  CheckedArray2<double, 1, 149, 0, 31> LevelTable2;
  double LevelTableStart = 0;   // Hz
  double LevelTableStep = 0;    // Hz
  double LevelTableOffset = 0;
  double Level1Code = 0, Level2Code = 0;
  std::int16_t Level2Target = 0;
  double EepromLevel1Addr = 0, EepromLevel2Addr = 0, EepromRxCalAddr = 0, EepromRxDcAddr = 0;
  float RxDcOffsetCorr = 0;

  double RxOffsetA = 0;   // volts
  double RxOffsetB = 0;   // volts
  double RxOffsetInit = 0;
  struct OffsetPair {
    double Ref = 0, Test = 0;
    bool operator==(const OffsetPair&) const = default;
  };
  CheckedArray<OffsetPair, 0, 4> RxOffsetHistory;  // 0 the oldest
};

// ---------------------------------------------------------------------------
// Run state and the requests the sweep loops carry out between sweeps.
struct RunState {
  Flag SweepOn = kFalse;
  Flag SweepIdle = kFalse;
  Flag SweepLoaded = kFalse;
  Flag SignalGenMode = kFalse;
  Flag ExitRequested = kFalse;
  Flag RxOffsetRequest = kFalse;
  Flag AveragesRequest = kFalse;
  Flag AverOffRequest = kFalse;
  Flag DwellRequest = kFalse;
  Flag LevelRequest = kFalse;
  std::string SweepStatusText;
  std::int16_t PointsDoneS11 = 0, PointsDoneS21 = 0, PointsDoneAll = 0;
  std::int16_t RedrawEvery = 0;
  std::int16_t Timer1Ticks = 0;
};

// ---------------------------------------------------------------------------
// Display channels, markers and the limit-test result.
struct DisplayChannel {
  std::string Units;     // "dB", "deg", "us", "ns", "ps", "U", "mU"
  double RefValue = 0;
  std::int16_t RefPos = 0;  // 0..8, graticule line from the top
  double ScaleDiv = 0;
  std::string Param;     // "S11", "S21", "S12", "S22"
  std::string Format;    // "LogMag", "Phase", "Smith", "SWR", "Group Delay", "LinMag", "Real", "Imag", "TD"
  TraceArray TraceVal, TraceIm, MemVal, MemIm;
  TraceArraySingle UpperLimit, LowerLimit, SmoothVal, SmoothIm, Spare;
  Flag IsActive = kFalse;
  Flag MemoryStored = kFalse;
  std::string MemParam;
  Flag LimitsOn = kFalse;
};

struct MarkerRec {
  Flag Shown = kFalse;
  Flag IsRef = kFalse;
  Flag IsActive = kFalse;
  std::int16_t Point = 0;  // 1-based sweep point
  bool operator==(const MarkerRec&) const = default;
};

struct LimitTestResult {
  Flag Failed = kFalse;
  CheckedArray<Flag, 1, 4> ChanFail;
  CheckedArray<std::string, 1, 4> FailParam;
  CheckedArray<std::int16_t, 1, 4> FailPoint;
};

struct Display {
  CheckedArray<DisplayChannel, 1, 4> Channels;
  std::string ChannelLayout;  // "one", "one-two", "three-four", "all"
  std::int16_t ActiveChannel = 0;
  std::string DisplayMode;    // "Data", "Data+", "Memory+"
  std::string MemoryOp;       // "Plus", "Subtract", "Divide"
  Flag MemoryValid = kFalse;
  CheckedArray<MarkerRec, 1, 4> Markers;
  Flag MarkersOn = kFalse;
  Flag LimitsEnabled = kFalse;
  Flag LimitAlarm = kFalse;
  LimitTestResult LimitResult;
};

// ---------------------------------------------------------------------------
// Cal kits of both ports.
struct CalKit {
  std::string Kit1Name, Kit2Name;
  Flag Kit1Male = kFalse, Kit2Male = kFalse;
  float Kit1Offset = 0, Kit2Offset = 0;            // m
  float Kit1OffsetDelay = 0, Kit2OffsetDelay = 0;  // s
  double Kit1OpenC0 = 0, Kit1OpenC1 = 0, Kit1OpenC2 = 0, Kit1OpenC3 = 0;
  double Kit2OpenC0 = 0, Kit2OpenC1 = 0, Kit2OpenC2 = 0, Kit2OpenC3 = 0;
  Flag LoadDataPresent1 = kFalse, LoadDataPresent2 = kFalse;
  Flag LoadDataRead1 = kFalse, LoadDataRead2 = kFalse;
  Flag ThruDataPresent = kFalse;
  CheckedArray2<float, 1, 101, 1, 3> LoadStdData1, LoadStdData2;
  CheckedArray2<float, 1, 101, 1, 9> ThruStdData;
};

// ---------------------------------------------------------------------------
// The eighteen complex error terms, as 36 point arrays.
struct ErrorTerms {
  PointArray EDFRe, EDFIm, ERFRe, ERFIm, ESFRe, ESFIm, EXFRe, EXFIm, ETFRe, ETFIm, ELFRe, ELFIm;
  PointArray EDRRe, EDRIm, ERRRe, ERRIm, ESRRe, ESRIm, EXRRe, EXRIm, ETRRe, ETRIm, ELRRe, ELRIm;
  PointArray EXF0Re, EXF0Im, EXF1Re, EXF1Im, EXF2Re, EXF2Im;
  PointArray EXR0Re, EXR0Im, EXR1Re, EXR1Im, EXR2Re, EXR2Im;

  static constexpr int kCount = 36;
  // All 36 arrays in a fixed order (forward terms, reverse terms, isolation
  // model; real part before imaginary part), for copying and clearing.
  PointArray* All(int k);
  const PointArray* All(int k) const { return const_cast<ErrorTerms*>(this)->All(k); }
};

struct CalData {
  ErrorTerms Terms;
  ErrorTerms Bak;  // the terms on the plan the calibration was measured on
  double CalStartFreq = 0, CalStopFreq = 0, CalFreqStep = 0;
  std::int16_t CalNumPoints = 0;
  Flag CalPresent = kFalse;
  Flag CalS11On = kFalse, CalS21On = kFalse, CalS11S21On = kFalse, Cal12TermOn = kFalse;
  std::string CalTypeName;  // "S11", "S21", "both", "All"
  std::int16_t IsolationMethod = 0;
  Flag ThruCalPresent = kFalse;
  Flag CalSweepChanged = kFalse;
};

// ---------------------------------------------------------------------------
// Raw and corrected S-parameters, raw standards, embedding networks and the
// memory copies used by the impedance conversion.
struct Measurement {
  PointArray RawS11Re, RawS11Im, RawS21Re, RawS21Im, RawS12Re, RawS12Im, RawS22Re, RawS22Im;
  PointArray MeasS11Re, MeasS11Im, MeasS21Re, MeasS21Im, MeasS12Re, MeasS12Im, MeasS22Re, MeasS22Im;

  PointArray StdLoad1Re, StdLoad1Im, StdLoad2Re, StdLoad2Im;
  PointArray StdShort1Re, StdShort1Im, StdShort2Re, StdShort2Im;
  PointArray StdOpen1Re, StdOpen1Im, StdOpen2Re, StdOpen2Im;
  PointArray IsoRefl1Re, IsoRefl1Im, IsoRefl2Re, IsoRefl2Im;

  PointArray Fixture1S11Re, Fixture1S11Im, Fixture1S21Re, Fixture1S21Im;
  PointArray Fixture1S12Re, Fixture1S12Im, Fixture1S22Re, Fixture1S22Im;
  PointArray Fixture2S11Re, Fixture2S11Im, Fixture2S21Re, Fixture2S21Im;
  PointArray Fixture2S12Re, Fixture2S12Im, Fixture2S22Re, Fixture2S22Im;

  PointArray ZoMemS11Re, ZoMemS11Im, ZoMemS21Re, ZoMemS21Im;
  PointArray ZoMemS12Re, ZoMemS12Im, ZoMemS22Re, ZoMemS22Im;
};

// ---------------------------------------------------------------------------
// The serial link's own values.
struct LinkState {
  Flag NoResponse = kFalse;
  std::int16_t CommPort = 0;  // 0 = no instrument
  InstrumentHolds holds;
};

// The whole shared state. Large (about 1.5 MB): allocate it once on the heap.
struct State {
  Settings settings;
  Instrument instrument;
  RunState run;
  Display display;
  CalKit kit;
  CalData cal;
  Measurement meas;
  LinkState link;
};

}  // namespace qv
