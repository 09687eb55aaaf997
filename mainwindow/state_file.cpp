#include "mainwindow/state_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "graph/graph_windows.h"
#include "limits/limits_set.h"
#include "limits/new_limits_set.h"
#include "link/cal_status.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file_commands.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "platform/quoted_records.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"
#include "traces/tdr_opts.h"

namespace qv {

namespace {

constexpr char kHeader[] = "calfile02";
constexpr char kEnd[] = "EOF";
constexpr int kStdRows = 101;  // rows of the load and through standard tables
constexpr double kMHz = 1000000;

// A value the file holds that the arrays or the windows cannot take.
// Refused as it is read, it never reaches the shared state, where the first
// use of it would stop the load half-way with the value already stored.
class RefusedValue : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
constexpr char kBadCount[] = "Subscript out of range";
constexpr char kBadControlValue[] = "Invalid property value";
constexpr char kBadPlan[] = "Frequency plan outside the instrument's range";

// ---- block layouts, shared by writer and reader -------------------------------

using Pair = std::pair<PointArray*, PointArray*>;  // real part, imaginary part

// Per point after the first kit: forward terms and the corrected measurement.
std::vector<Pair> ForwardBlock(State& s) {
  ErrorTerms& t = s.cal.Terms;
  Measurement& m = s.meas;
  return {{&t.EDFRe, &t.EDFIm},         {&t.ERFRe, &t.ERFIm},         {&t.ESFRe, &t.ESFIm},
          {&t.EXFRe, &t.EXFIm},         {&t.ETFRe, &t.ETFIm},         {&m.MeasS11Re, &m.MeasS11Im},
          {&m.MeasS22Re, &m.MeasS22Im}, {&m.MeasS21Re, &m.MeasS21Im}, {&m.MeasS12Re, &m.MeasS12Im}};
}

// Per point after the second kit: reverse terms, load match and the isolation model.
std::vector<Pair> ReverseBlock(State& s) {
  ErrorTerms& t = s.cal.Terms;
  return {{&t.EDRRe, &t.EDRIm},   {&t.ERRRe, &t.ERRIm},   {&t.ESRRe, &t.ESRIm},   {&t.EXRRe, &t.EXRIm},
          {&t.ETRRe, &t.ETRIm},   {&t.ELFRe, &t.ELFIm},   {&t.ELRRe, &t.ELRIm},   {&t.EXF0Re, &t.EXF0Im},
          {&t.EXR0Re, &t.EXR0Im}, {&t.EXF1Re, &t.EXF1Im}, {&t.EXR1Re, &t.EXR1Im}, {&t.EXF2Re, &t.EXF2Im},
          {&t.EXR2Re, &t.EXR2Im}};
}

// Per calibration point: all eighteen terms of the backup, in an order of their own.
std::vector<Pair> BackupBlock(State& s) {
  ErrorTerms& b = s.cal.Bak;
  return {{&b.EDFRe, &b.EDFIm},   {&b.ERFRe, &b.ERFIm},   {&b.ESFRe, &b.ESFIm},   {&b.EXFRe, &b.EXFIm},
          {&b.ETFRe, &b.ETFIm},   {&b.EDRRe, &b.EDRIm},   {&b.ERRRe, &b.ERRIm},   {&b.ESRRe, &b.ESRIm},
          {&b.EXRRe, &b.EXRIm},   {&b.ETRRe, &b.ETRIm},   {&b.ELFRe, &b.ELFIm},   {&b.ELRRe, &b.ELRIm},
          {&b.EXF0Re, &b.EXF0Im}, {&b.EXR0Re, &b.EXR0Im}, {&b.EXF1Re, &b.EXF1Im}, {&b.EXR1Re, &b.EXR1Im},
          {&b.EXF2Re, &b.EXF2Im}, {&b.EXR2Re, &b.EXR2Im}};
}

// Per point at the end: the memory copies of the impedance conversion.
std::vector<Pair> ZoMemoryBlock(State& s) {
  Measurement& m = s.meas;
  return {{&m.ZoMemS11Re, &m.ZoMemS11Im},
          {&m.ZoMemS12Re, &m.ZoMemS12Im},
          {&m.ZoMemS21Re, &m.ZoMemS21Im},
          {&m.ZoMemS22Re, &m.ZoMemS22Im}};
}

// The limit windows' boxes the file keeps, in file order.
std::array<CheckBox*, 6> NewLimitsChecks(NewLimitsSet& w) {
  return {w.Check1, w.Check3, w.Check11, w.Check28, w.Check38, w.Check37};
}
constexpr int kLimitsSetChecks[] = {7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19};
constexpr int kLimitsSetAllChecks[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19};

// ---- writer ------------------------------------------------------------------

void WritePairs(RecordWriter& w, const std::vector<Pair>& block, int points) {
  for (int i = 1; i <= points; ++i) {
    for (const Pair& p : block) w.Double((*p.first)[i]).Double((*p.second)[i]).EndRecord();
  }
}

void WriteStdTable(RecordWriter& w, const CheckedArray2<float, 1, kStdRows, 1, 3>& t) {
  for (int k = 1; k <= kStdRows; ++k)
    w.Double(static_cast<double>(t(k, 1)) / kMHz).Single(t(k, 2)).Single(t(k, 3)).EndRecord();
}

// ---- reader ------------------------------------------------------------------

class Reader {
 public:
  Reader(Forms& forms, std::string data) : forms_(forms), s_(forms.state), in_(std::move(data)) {}

  bool Header() { return in_.ReadText() == kHeader; }
  void HeaderToReferencePlane();
  void ImpedanceToReverseTerms();
  void Colours();
  void LabelWindow();
  // False when the file ends here (oldest generation).
  bool CalibrationPlanAndBackup();
  void ThruTableAndMemories();

  // Failure paths of the stages.
  void ClearLimitsSet();
  void BackupFromTerms();
  // After a failure: a calibration the file did not hold whole (its terms,
  // and the plan they were measured on) is not in force.
  void DropPartialCalibration();
  // After a whole read: a calibration is in force only with a plan to keep
  // its terms on.
  void DropCalibrationWithoutPlan();

 private:
  Flag Logical() { return ToFlag(in_.ReadLogical()); }
  struct Plan {
    double start, stop, step;
  };
  Plan ReadPlan(int points) {
    Plan p{};
    p.start = in_.ReadDouble();
    p.stop = in_.ReadDouble();
    p.step = in_.ReadDouble();
    if (!PlanFitsInstrument(p.start, p.stop, p.step, points)) throw RefusedValue(kBadPlan);
    return p;
  }
  std::int16_t Int16Within(int lo, int hi, const char* description) {
    const std::int16_t v = in_.ReadInt16();
    if (v < lo || v > hi) throw RefusedValue(description);
    return v;
  }
  // A check box takes 0, 1 or 2 only.
  int Check() {
    const std::int16_t v = in_.ReadCheck();
    if (v < 0 || v > 2) throw RefusedValue(kBadControlValue);
    return v;
  }
  // The level is an index into the level lists, 0 to -20 dBm.
  double Port1Level() {
    const double v = in_.ReadNumber();
    if (!(v >= -20 && v <= 0)) throw RefusedValue(kBadControlValue);
    return v;
  }
  // Frequencies of the standard tables are kept in MHz; the table holds Hz.
  // Scaling in double before rounding to single gives back exactly the value
  // that was saved.
  float FrequencyColumn() { return CSng(in_.ReadDouble() * kMHz); }
  void Pairs(const std::vector<Pair>& block, int points) {
    for (int i = 1; i <= points; ++i) {
      for (const Pair& p : block) {
        (*p.first)[i] = in_.ReadDouble();
        (*p.second)[i] = in_.ReadDouble();
      }
    }
  }
  void LoadTable(CheckedArray2<float, 1, kStdRows, 1, 3>& t) {
    for (int k = 1; k <= kStdRows; ++k) {
      t(k, 1) = FrequencyColumn();
      t(k, 2) = in_.ReadSingle();
      t(k, 3) = in_.ReadSingle();
    }
  }
  void KitWindowsPort1();
  void KitWindowsPort2();
  void WindowsAfterStage1();

  void DropCalibration();

  Forms& forms_;
  State& s_;
  RecordReader in_;
  // The plan in force has been replaced by the file's: from here on the
  // calibration in memory no longer belongs to it.
  bool planStored_ = false;
};

void Reader::HeaderToReferencePlane() {
  Settings& set = s_.settings;
  CalData& cal = s_.cal;
  Display& d = s_.display;
  CalKit& kit = s_.kit;
  Form1& f1 = MainForm(forms_);

  // The plan goes to the instrument after the load: one it cannot sweep is
  // refused before any of it is stored, so the plan in force stays whole.
  const std::int16_t points = Int16Within(2, kMaxPoints, kBadCount);
  set.FreqMultiplier = in_.ReadNumber();
  // A count the instrument cannot take is brought into its range rather
  // than refused: it is only a setting, and every reading divides by it.
  set.NumAverages = std::clamp<std::int16_t>(in_.ReadInt16(), 1, 255);
  const Plan plan = ReadPlan(points);
  planStored_ = true;
  set.NumPoints = points;
  set.StartFreq = plan.start;
  set.StopFreq = plan.stop;
  set.FreqStep = plan.step;

  cal.CalPresent = Logical();
  cal.CalS11On = Logical();
  cal.CalS21On = Logical();
  cal.CalS11S21On = Logical();
  cal.Cal12TermOn = Logical();
  if (IsSet(cal.CalPresent))
    cal.ThruCalPresent = ToFlag(IsSet(cal.CalS21On) || IsSet(cal.Cal12TermOn) || IsSet(cal.CalS11S21On));

  set.AveragesSent = Logical();
  f1.SmoothOn->SetValue(in_.ReadLogical());
  cal.CalTypeName = in_.ReadText();
  set.RedrawPassFlag = Logical();
  s_.run.SweepStatusText = in_.ReadText();
  d.MemoryValid = Logical();
  d.DisplayMode = in_.ReadText();
  f1.MemoryMath->SetValue(in_.ReadLogical());

  set.Port1Level = Port1Level();
  s_.instrument.Level2Target = in_.ReadInt16();
  set.CalPortLevel = in_.ReadInt16();
  set.CalAverages = in_.ReadInt16();
  set.SmoothPercent = in_.ReadInt16();
  set.RefPlaneUnits = in_.ReadText();
  set.RefPlaneLength = in_.ReadSingle();
  set.RefPlaneDelay = in_.ReadSingle();
  set.S11RefLength = in_.ReadNumber();
  set.S11RefDelay = in_.ReadNumber();
  set.S21RefLength = in_.ReadSingle();
  set.S21RefDelay = in_.ReadSingle();
  set.S22RefLength = in_.ReadNumber();
  set.S22RefDelay = in_.ReadNumber();
  set.S12RefLength = in_.ReadSingle();
  set.S12RefDelay = in_.ReadSingle();
  d.ChannelLayout = in_.ReadText();
  // Until a layout is chosen (the display window, or the defaults after a
  // failed load) no channel is active: a program that found no instrument
  // saves it so, and must take its own file back.
  d.ActiveChannel = Int16Within(d.ChannelLayout.empty() ? 0 : 1, 4, kBadControlValue);
  s_.run.RedrawEvery = in_.ReadInt16();
  s_.run.SweepLoaded = Logical();
  set.DwellOn = Logical();
  d.LimitsEnabled = Logical();
  set.TdWindow = in_.ReadText();
  set.TdDcResistance = in_.ReadSingle();
  set.TdDcMode = in_.ReadText();
  set.TdKaiserOrder = in_.ReadInt16();
  kit.Kit1Name = in_.ReadText();
  kit.Kit1Male = Logical();
  kit.Kit1Offset = in_.ReadSingle();
  kit.Kit1OffsetDelay = in_.ReadSingle();
  kit.Kit1OpenC0 = in_.ReadDouble();
  kit.Kit1OpenC1 = in_.ReadDouble();
  kit.Kit1OpenC2 = in_.ReadDouble();
  kit.Kit1OpenC3 = in_.ReadDouble();

  const int n = set.NumPoints;
  Pairs(ForwardBlock(s_), n);
  for (int c = 1; c <= 4; ++c) {
    DisplayChannel& ch = d.Channels[c];
    ch.Units = in_.ReadText();
    ch.RefValue = in_.ReadDouble();
    ch.RefPos = Int16Within(0, 8, kBadControlValue);
    ch.ScaleDiv = in_.ReadDouble();
    ch.Param = in_.ReadText();
    ch.Format = in_.ReadText();
    ch.IsActive = Logical();
    ch.MemoryStored = Logical();
    ch.MemParam = in_.ReadText();
    ch.LimitsOn = Logical();
    for (int j = 1; j <= n; ++j) {
      ch.TraceVal[j] = in_.ReadDouble();
      ch.TraceIm[j] = in_.ReadDouble();
      ch.MemVal[j] = in_.ReadDouble();
      ch.MemIm[j] = in_.ReadDouble();
      ch.UpperLimit[j] = in_.ReadSingle();
      ch.LowerLimit[j] = in_.ReadSingle();
      ch.SmoothVal[j] = in_.ReadSingle();
      ch.SmoothIm[j] = in_.ReadSingle();
      ch.Spare[j] = in_.ReadSingle();
    }
  }
  for (int m = 1; m <= 4; ++m) {
    MarkerRec& mk = d.Markers[m];
    mk.Shown = Logical();
    mk.IsRef = Logical();
    mk.IsActive = Logical();
    mk.Point = in_.ReadInt16();
  }
  d.MarkersOn = Logical();
  kit.LoadDataRead1 = Logical();
  kit.LoadDataPresent1 = Logical();
  LoadTable(kit.LoadStdData1);

  WindowsAfterStage1();
}

void Reader::KitWindowsPort1() {
  const CalKit& kit = s_.kit;
  CalKitForm& k = forms_.calKitForm();
  k.Text1->SetText(kit.Kit1Name);
  forms_.calibration().Text4->SetText(kit.Kit1Name);
  (IsSet(kit.Kit1Male) ? k.Option2 : k.Option1)->SetValue(true);
  k.Text2->SetText(FormatSingle(kit.Kit1Offset * 1000.0f, "#0.00"));
  k.Text4->SetText(Format(kit.Kit1OpenC0, "#0.0E+00"));
  k.Text5->SetText(Format(kit.Kit1OpenC1, "#0.0E+00"));
  k.Text6->SetText(Format(kit.Kit1OpenC2, "#0.0E+00"));
  k.Text7->SetText(Format(kit.Kit1OpenC3, "#0.0E+00"));
  k.Check1->SetValue(0);
  if (IsSet(kit.LoadDataRead1) && IsSet(kit.LoadDataPresent1)) k.Check1->SetValue(1);
}

void Reader::KitWindowsPort2() {
  const CalKit& kit = s_.kit;
  CalKitForm& k = forms_.calKitForm();
  k.Text3->SetText(kit.Kit2Name);
  forms_.calibration().Text5->SetText(kit.Kit2Name);
  (IsSet(kit.Kit2Male) ? k.Option4 : k.Option3)->SetValue(true);
  k.Text8->SetText(FormatSingle(kit.Kit2Offset * 1000.0f, "#0.00"));
  k.Text9->SetText(Format(kit.Kit2OpenC0, "#0.0E+00"));
  k.Text10->SetText(Format(kit.Kit2OpenC1, "#0.0E+00"));
  k.Text11->SetText(Format(kit.Kit2OpenC2, "#0.0E+00"));
  k.Text12->SetText(Format(kit.Kit2OpenC3, "#0.0E+00"));
  k.Check2->SetValue(0);
  if (IsSet(kit.LoadDataRead2) && IsSet(kit.LoadDataPresent2)) k.Check2->SetValue(1);
}

// Brings the windows in line with what stage 1 read.
void Reader::WindowsAfterStage1() {
  Settings& set = s_.settings;
  Display& d = s_.display;
  Form1& f1 = MainForm(forms_);
  EnhancePara& en = forms_.enhancePara();
  Calibration& cw = forms_.calibration();

  KitWindowsPort1();
  en.InputSmoothing->SetText(Format(set.SmoothPercent, "#0"));
  en.InputAverages->SetText(Format(set.NumAverages, "#0"));
  // Smoothing is never on straight after a load, whatever was saved.
  f1.SmoothOff->SetValue(true);
  const int levelIndex = CInt(-set.Port1Level);
  en.ListLevel->SetListIndex(levelIndex);
  cw.LvlCombo->SetListIndex(levelIndex);

  // The aperture is worked out in 16-bit integers: a product beyond them
  // stops the load as an overflow.
  const std::int32_t product = std::int32_t{set.SmoothPercent} * set.NumPoints;
  if (product < -32768 || product > 32767) throw OverflowError();
  double aperture = Int(product / 100.0);
  if (aperture < 1) aperture = 1;
  if (aperture > 3 && std::fmod(aperture, 2.0) == 0) aperture -= 1;
  en.SmoothAper->SetText(Format(aperture, "##0"));

  // The averaging handlers may send the count to the instrument; the count
  // wanted survives the "off" handler and is asked for once the load is done.
  set.AveragesWanted = set.NumAverages;
  f1.AverOff->SetValue(true);
  set.NumAverages = set.AveragesWanted;
  s_.run.AveragesRequest = kTrue;
  en.InputAverages->SetText(Format(set.NumAverages, "##0"));
  if (set.NumAverages > 1) f1.AverOn->SetValue(true);

  // The display options go through their handlers, which know whether a
  // memory trace exists.
  f1.DisplayData->SetValue(true);
  if (d.DisplayMode == "Data+") f1.DisplayMem_Data->SetValue(true);
  if (d.DisplayMode == "Memory+") f1.MemoryMath->SetValue(true);

  forms_.displayPara().ActChSel->SetListIndex(d.ActiveChannel - 1);
  for (std::int16_t ch = 1; ch <= 4; ++ch) ShowChannelInDisplayPara(forms_, ch);

  // The caption may create the markers window, which would place its markers
  // afresh; the loaded positions win. Without an active channel there is
  // nothing to caption.
  std::int16_t points[4];
  for (int m = 1; m <= 4; ++m) points[m - 1] = d.Markers[m].Point;
  if (d.ActiveChannel >= 1) SetMeasuringCaption(forms_);
  for (int m = 1; m <= 4; ++m) d.Markers[m].Point = points[m - 1];

  static constexpr int kPlanSizes[] = {51, 101, 201, 401, 801, 1024};
  for (int i = 0; i < 6; ++i)
    if (set.NumPoints == kPlanSizes[i]) cw.PntsCombo->SetListIndex(i);

  if (set.FreqMultiplier == 1000) {
    cw.Text1->SetText(Format(set.StartFreq / 1000, "#######.0"));
    cw.Text2->SetText(Format(set.StopFreq / 1000, "#######.0"));
    cw.Text3->SetText(Format(set.FreqStep / 1000, "#######0.0"));
  } else if (set.FreqMultiplier == 1000000) {
    cw.Text1->SetText(Format(set.StartFreq / kMHz, "###0.0000"));
    cw.Text2->SetText(Format(set.StopFreq / kMHz, "###0.0000"));
    cw.Text3->SetText(Format(set.FreqStep / kMHz, "###0.0000"));
  }

  TDR_Opts& td = forms_.tdrOpts();
  if (set.TdDcMode == "Short") td.Option8->SetValue(true);
  if (set.TdDcMode == "Open") td.Option7->SetValue(true);
  if (set.TdDcMode == "Auto") td.Option6->SetValue(true);
  if (set.TdWindow == "Rect") td.Option1->SetValue(true);
  if (set.TdWindow == "RaisedCos") td.Option2->SetValue(true);
  if (set.TdWindow == "KaiserB") {
    td.Option3->SetValue(true);
    td.Text4->SetText(Format(set.TdKaiserOrder, "##"));
  }

  static constexpr struct {
    const char* units;
    double metresPerUnit;
  } kPlaneUnits[] = {{"cm", 0.01}, {"mm", 0.001}, {"ns", 0.299792458}, {"ps", 0.000299792458}};
  for (int i = 0; i < 4; ++i) {
    if (set.RefPlaneUnits != kPlaneUnits[i].units) continue;
    en.ListRefPlaneInput->SetListIndex(i);
    en.TimeInput->SetText(Format(set.RefPlaneLength / kPlaneUnits[i].metresPerUnit, "###0.000"));
  }
}

void Reader::ImpedanceToReverseTerms() {
  Settings& set = s_.settings;
  CalKit& kit = s_.kit;
  EnhancePara& en = forms_.enhancePara();

  // Only whole ohms from 10 to 200 are a system impedance.
  float z = in_.ReadSingle();
  if (!(z >= 10 && z <= 200) || z != std::floor(z)) z = 50;
  set.SystemZ0 = z;
  if (z != 50) {
    set.RenormOn = kTrue;
    en.Check3->SetValue(1);
  } else {
    set.RenormOn = kFalse;
    en.Check3->SetValue(1);
    en.Check3->SetValue(0);
  }
  en.Text1->SetText(" " + FormatSingle(z, "##0"));

  set.RenormInhibit = Logical();
  en.Check4->SetValue(IsSet(set.RenormInhibit) ? 1 : 0);

  LimitsSet& old = forms_.limitsSet();
  for (int i = 3; i <= 16; ++i) old.Text[i]->SetText(FormatSingle(in_.ReadSingle(), "###0.0000"));

  NewLimitsSet& lim = forms_.newLimitsSet();
  for (CheckBox* c : NewLimitsChecks(lim)) c->SetValue(Check());
  lim.update();
  lim.LimitsReLoad();

  for (int i : kLimitsSetChecks) old.Check[i]->SetValue(Check());

  kit.Kit2Name = in_.ReadText();
  kit.Kit2Male = Logical();
  kit.Kit2Offset = in_.ReadSingle();
  kit.Kit2OffsetDelay = in_.ReadSingle();
  kit.Kit2OpenC0 = in_.ReadDouble();
  kit.Kit2OpenC1 = in_.ReadDouble();
  kit.Kit2OpenC2 = in_.ReadDouble();
  kit.Kit2OpenC3 = in_.ReadDouble();
  kit.LoadDataRead2 = Logical();
  kit.LoadDataPresent2 = Logical();
  LoadTable(kit.LoadStdData2);
  KitWindowsPort2();

  Pairs(ReverseBlock(s_), set.NumPoints);
}

void Reader::Colours() {
  Settings& set = s_.settings;
  for (std::int32_t* c : {&set.ColourBackground, &set.ColourGrid, &set.ColourDataTrace, &set.ColourMemoryTrace,
                          &set.ColourText, &set.ColourOutline, &set.ColourLimit})
    *c = in_.ReadInt32();
}

void Reader::LabelWindow() {
  LabelGraphics& lab = forms_.labelGraphics();
  lab.LabList->clear();
  lab.Text1->SetText(in_.ReadText());
  lab.Check1->SetValue(Check());
  lab.Check2->SetValue(Check());
  lab.Check3->SetValue(Check());
  for (int i = 0; i <= 4; ++i) {
    s_.settings.UserLabels[i] = in_.ReadText();
    lab.LabList->AddItem(s_.settings.UserLabels[i]);
  }
  lab.LabList->SetListIndex(0);
}

bool Reader::CalibrationPlanAndBackup() {
  CalData& cal = s_.cal;
  const RecordField f = in_.ReadField();
  if (f.text == kEnd) {
    BackupFromTerms();
    return false;
  }
  cal.CalSweepChanged = ToFlag(RecordReader::ToLogical(f));
  // The calibration's own plan: the terms are interpolated from it.
  const double start = in_.ReadDouble();
  const double stop = in_.ReadDouble();
  const std::int16_t points = Int16Within(0, kMaxPoints, kBadCount);
  const double step = in_.ReadDouble();
  // Until the first calibration its plan has no points (the defaults leave
  // the count alone, so a program that never calibrated saves 0): there is
  // nothing to back up, and the rest of the file follows. With a calibration
  // the plan must be one the instrument can sweep.
  if (points == 0 && !IsSet(cal.CalPresent)) {
    cal.CalNumPoints = 0;
    return true;
  }
  if (points < 1) throw RefusedValue(kBadCount);
  if (!PlanFitsInstrument(start, stop, step, points)) throw RefusedValue(kBadPlan);
  cal.CalStartFreq = start;
  cal.CalStopFreq = stop;
  cal.CalNumPoints = points;
  cal.CalFreqStep = step;
  Pairs(BackupBlock(s_), cal.CalNumPoints);
  return true;
}

void Reader::ThruTableAndMemories() {
  CalKit& kit = s_.kit;
  CalKitForm& k = forms_.calKitForm();
  const RecordField f = in_.ReadField();
  k.Check3->SetValue(0);
  if (f.text == kEnd) {
    kit.ThruDataPresent = kFalse;
    return;
  }
  kit.ThruDataPresent = ToFlag(RecordReader::ToLogical(f));
  if (IsSet(kit.ThruDataPresent)) k.Check3->SetValue(1);
  for (int r = 1; r <= kStdRows; ++r) {
    kit.ThruStdData(r, 1) = FrequencyColumn();
    for (int c = 2; c <= 9; ++c) kit.ThruStdData(r, c) = in_.ReadSingle();
  }
  Pairs(ZoMemoryBlock(s_), s_.settings.NumPoints);
  // The closing record is not needed.
}

void Reader::ClearLimitsSet() {
  LimitsSet& old = forms_.limitsSet();
  for (int i = 1; i <= 16; ++i) old.Text[i]->SetText(Format(0.0, "###0.0000"));
  for (int i : kLimitsSetAllChecks) old.Check[i]->SetValue(0);
}

// Without a backup in the file, the loaded terms on the loaded plan are the
// calibration's own.
void Reader::BackupFromTerms() {
  s_.cal.CalSweepChanged = kFalse;
  forms_.calibration().CopyTerms();
}

void Reader::DropCalibration() {
  CalData& cal = s_.cal;
  cal.CalPresent = cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
  cal.CalSweepChanged = kFalse;
  // The refresh after the load leaves the panel alone without a calibration,
  // and it may still name the one that was in force before.
  MainForm(forms_).StatusBar1->SetPanel(3, CalStatusText(s_));
}

void Reader::DropPartialCalibration() {
  if (planStored_) DropCalibration();
}

void Reader::DropCalibrationWithoutPlan() {
  const CalData& cal = s_.cal;
  const bool applied = IsSet(cal.CalS11On) || IsSet(cal.CalS21On) || IsSet(cal.CalS11S21On) || IsSet(cal.Cal12TermOn);
  if (applied && cal.CalNumPoints < kPlanMinPoints) DropCalibration();
}

}  // namespace

std::string DescribeFailure(const std::exception& e) {
  if (dynamic_cast<const SubscriptError*>(&e)) return kBadCount;
  if (dynamic_cast<const OverflowError*>(&e)) return "Overflow";
  if (dynamic_cast<const std::out_of_range*>(&e)) return kBadControlValue;
  return e.what();
}

std::string WriteCalFile(Forms& forms) {
  State& s = forms.state;
  Settings& set = s.settings;
  CalData& cal = s.cal;
  CalKit& kit = s.kit;
  Display& d = s.display;
  Form1& f1 = MainForm(forms);
  RecordWriter w;
  auto logical = [&w](Flag f) { w.Logical(IsSet(f)).EndRecord(); };

  w.Text(kHeader).EndRecord();
  w.Int(set.NumPoints).Number(set.FreqMultiplier).Int(set.NumAverages);
  w.Double(set.StartFreq).Double(set.StopFreq).Double(set.FreqStep).EndRecord();
  for (Flag f : {cal.CalPresent, cal.CalS11On, cal.CalS21On, cal.CalS11S21On, cal.Cal12TermOn, set.AveragesSent})
    logical(f);
  w.Logical(f1.SmoothOn->Value()).EndRecord();
  w.Text(cal.CalTypeName).EndRecord();
  logical(set.RedrawPassFlag);
  w.Text(s.run.SweepStatusText).EndRecord();
  logical(d.MemoryValid);
  w.Text(d.DisplayMode).EndRecord();
  w.Logical(f1.MemoryMath->Value()).EndRecord();
  w.Number(set.Port1Level).Int(s.instrument.Level2Target).Int(set.CalPortLevel).Int(set.CalAverages);
  w.Int(set.SmoothPercent).EndRecord();
  w.Text(set.RefPlaneUnits).EndRecord();
  w.Single(set.RefPlaneLength).Single(set.RefPlaneDelay).EndRecord();
  w.Number(set.S11RefLength).Number(set.S11RefDelay).EndRecord();
  w.Single(set.S21RefLength).Single(set.S21RefDelay).EndRecord();
  w.Number(set.S22RefLength).Number(set.S22RefDelay).EndRecord();
  w.Single(set.S12RefLength).Single(set.S12RefDelay).EndRecord();
  w.Text(d.ChannelLayout).EndRecord();
  w.Int(d.ActiveChannel).Int(s.run.RedrawEvery).EndRecord();
  for (Flag f : {s.run.SweepLoaded, set.DwellOn, d.LimitsEnabled}) logical(f);
  w.Text(set.TdWindow).EndRecord();
  w.Single(set.TdDcResistance).EndRecord();
  w.Text(set.TdDcMode).EndRecord();
  w.Int(set.TdKaiserOrder).EndRecord();
  w.Text(kit.Kit1Name).EndRecord();
  logical(kit.Kit1Male);
  w.Single(kit.Kit1Offset).Single(kit.Kit1OffsetDelay);
  w.Double(kit.Kit1OpenC0).Double(kit.Kit1OpenC1).Double(kit.Kit1OpenC2).Double(kit.Kit1OpenC3).EndRecord();

  const int n = set.NumPoints;
  WritePairs(w, ForwardBlock(s), n);
  for (int c = 1; c <= 4; ++c) {
    const DisplayChannel& ch = d.Channels[c];
    w.Text(ch.Units).EndRecord();
    w.Double(ch.RefValue).Int(ch.RefPos).Double(ch.ScaleDiv).EndRecord();
    w.Text(ch.Param).EndRecord();
    w.Text(ch.Format).EndRecord();
    logical(ch.IsActive);
    logical(ch.MemoryStored);
    w.Text(ch.MemParam).EndRecord();
    logical(ch.LimitsOn);
    for (int j = 1; j <= n; ++j) {
      w.Double(ch.TraceVal[j]).Double(ch.TraceIm[j]).EndRecord();
      w.Double(ch.MemVal[j]).Double(ch.MemIm[j]).EndRecord();
      w.Single(ch.UpperLimit[j]).Single(ch.LowerLimit[j]).EndRecord();
      w.Single(ch.SmoothVal[j]).Single(ch.SmoothIm[j]).EndRecord();
      w.Single(ch.Spare[j]).EndRecord();
    }
  }

  // The markers as the graph shows them.
  SaveMarkerPositions(forms);
  for (int m = 1; m <= 4; ++m) {
    const MarkerRec& mk = d.Markers[m];
    logical(mk.Shown);
    logical(mk.IsRef);
    logical(mk.IsActive);
    w.Int(mk.Point).EndRecord();
  }
  for (Flag f : {d.MarkersOn, kit.LoadDataRead1, kit.LoadDataPresent1}) logical(f);
  WriteStdTable(w, kit.LoadStdData1);

  w.Single(set.SystemZ0).EndRecord();
  logical(set.RenormInhibit);
  LimitsSet& old = forms.limitsSet();
  for (int i = 3; i <= 16; ++i) w.Double(Val(old.Text[i]->Text())).EndRecord();
  for (CheckBox* c : NewLimitsChecks(forms.newLimitsSet())) w.Int(c->Value()).EndRecord();
  for (int i : kLimitsSetChecks) w.Int(old.Check[i]->Value()).EndRecord();

  w.Text(kit.Kit2Name).EndRecord();
  logical(kit.Kit2Male);
  w.Single(kit.Kit2Offset).Single(kit.Kit2OffsetDelay);
  w.Double(kit.Kit2OpenC0).Double(kit.Kit2OpenC1).Double(kit.Kit2OpenC2).Double(kit.Kit2OpenC3).EndRecord();
  logical(kit.LoadDataRead2);
  logical(kit.LoadDataPresent2);
  WriteStdTable(w, kit.LoadStdData2);
  WritePairs(w, ReverseBlock(s), n);

  for (std::int32_t c : {set.ColourBackground, set.ColourGrid, set.ColourDataTrace, set.ColourMemoryTrace,
                         set.ColourText, set.ColourOutline, set.ColourLimit})
    w.Int(c).EndRecord();

  LabelGraphics& lab = forms.labelGraphics();
  w.Text(lab.Text1->Text()).EndRecord();
  for (CheckBox* c : {lab.Check1, lab.Check2, lab.Check3}) w.Int(c->Value()).EndRecord();
  for (int i = 0; i <= 4; ++i) w.Text(set.UserLabels[i]).EndRecord();

  logical(cal.CalSweepChanged);
  w.Double(cal.CalStartFreq).Double(cal.CalStopFreq).Int(cal.CalNumPoints).Double(cal.CalFreqStep).EndRecord();
  WritePairs(w, BackupBlock(s), cal.CalNumPoints);

  logical(kit.ThruDataPresent);
  for (int r = 1; r <= kStdRows; ++r) {
    w.Double(static_cast<double>(kit.ThruStdData(r, 1)) / kMHz);
    for (int c = 2; c <= 9; ++c) w.Single(kit.ThruStdData(r, c));
    w.EndRecord();
  }
  WritePairs(w, ZoMemoryBlock(s), n);
  w.Text(kEnd).EndRecord();
  return w.take();
}

void ReadCalFile(Forms& forms, std::string data) {
  Reader r(forms, std::move(data));

  // Stage 1, header to reference plane: a failure refuses the file, keeping
  // what was read.
  try {
    if (!r.Header()) {
      MsgBox("Not a Valid Cal File (invalid header)", MsgButtons::OK, MsgStyle::Exclamation, "Load Cal");
      return;
    }
    r.HeaderToReferencePlane();
  } catch (const std::exception& e) {
    r.DropPartialCalibration();
    MsgBox("Not a Valid Cal File (" + DescribeFailure(e) + ")", MsgButtons::OK, MsgStyle::Exclamation,
           "Load Cal");
    return;
  }

  // Stages 2 to 4, impedance to labels: a failure falls back to defaults for
  // what the failing stage and the ones after it would have set.
  int failed = 0;
  try {
    failed = 2;
    r.ImpedanceToReverseTerms();
    failed = 3;
    r.Colours();
    failed = 4;
    r.LabelWindow();
    failed = 0;
  } catch (const std::exception&) {
  }
  if (failed != 0) {
    // The calibration's plan and backup come after the failing stage.
    r.DropPartialCalibration();
    if (failed <= 2) r.ClearLimitsSet();
    if (failed <= 3) ApplyDefaultColours(forms.state.settings);
    MsgBox("Error reading last status data. Using default settings.", MsgButtons::OK, MsgStyle::Information,
           "VNA Initialisation");
    return;
  }

  // Stage 5, calibration plan and backup: without it the backup comes from
  // the loaded terms.
  try {
    if (!r.CalibrationPlanAndBackup()) return;
  } catch (const std::exception&) {
    r.BackupFromTerms();
    return;
  }
  r.DropCalibrationWithoutPlan();

  // Stage 6, thru table and memories: what was read is kept, silently.
  try {
    r.ThruTableAndMemories();
  } catch (const std::exception&) {
  }
}

}  // namespace qv
