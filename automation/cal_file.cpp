#include "automation/cal_file.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "automation/engine.h"
#include "link/sweep_table.h"
#include "platform/atomic_file.h"
#include "platform/messages.h"
#include "platform/quoted_records.h"

namespace qv::lib {

namespace {

// The per-point records of the forward block, each a list of arrays.
struct PointRecord {
  PointArray* a[4];
  int n;
};

std::vector<PointRecord> ForwardBlock(LibraryState& st) {
  Measurement& m = st.shared.meas;
  ErrorTerms& t = st.shared.cal.Terms;
  LibraryOnly& l = st.lib;
  return {
      {{&m.MeasS11Re, &m.MeasS11Im, &m.MeasS22Re, &m.MeasS22Im}, 4},
      {{&m.MeasS21Re, &m.MeasS21Im, &m.MeasS12Re, &m.MeasS12Im}, 4},
      {{&t.EDFRe, &t.EDFIm, &t.ESFRe, &t.ESFIm}, 4},
      {{&t.ERFRe, &t.ERFIm, &t.EXFRe, &t.EXFIm}, 4},
      {{&t.ETFRe, &t.ETFIm}, 2},
      {{&l.SmoothBufS11, &l.SmoothBufS21, &l.SmoothBufS22, &l.SmoothBufS12}, 4},
      {{&l.GdDataS11, &l.GdDataS21, &l.GdDataS22, &l.GdDataS12}, 4},
      {{&l.GdMemS11, &l.GdMemS21, &l.GdMemS22, &l.GdMemS12}, 4},
      {{&l.MemS11Re, &l.MemS11Im, &l.MemS21Re, &l.MemS21Im}, 4},
      {{&l.MemS12Re, &l.MemS12Im, &l.MemS22Re, &l.MemS22Im}, 4},
  };
}

// The reverse block's thirteen terms and the backup block's eighteen, as
// pairs of arrays.
std::vector<std::pair<PointArray*, PointArray*>> ReverseBlock(ErrorTerms& t) {
  return {{&t.EDRRe, &t.EDRIm}, {&t.ERRRe, &t.ERRIm}, {&t.ESRRe, &t.ESRIm}, {&t.EXRRe, &t.EXRIm},
          {&t.ETRRe, &t.ETRIm}, {&t.ELFRe, &t.ELFIm}, {&t.ELRRe, &t.ELRIm}, {&t.EXF0Re, &t.EXF0Im},
          {&t.EXR0Re, &t.EXR0Im}, {&t.EXF1Re, &t.EXF1Im}, {&t.EXR1Re, &t.EXR1Im}, {&t.EXF2Re, &t.EXF2Im},
          {&t.EXR2Re, &t.EXR2Im}};
}

std::vector<std::pair<PointArray*, PointArray*>> BackupBlock(ErrorTerms& b) {
  return {{&b.EDFRe, &b.EDFIm}, {&b.ERFRe, &b.ERFIm}, {&b.ESFRe, &b.ESFIm}, {&b.EXFRe, &b.EXFIm},
          {&b.ETFRe, &b.ETFIm}, {&b.EDRRe, &b.EDRIm}, {&b.ERRRe, &b.ERRIm}, {&b.ESRRe, &b.ESRIm},
          {&b.EXRRe, &b.EXRIm}, {&b.ETRRe, &b.ETRIm}, {&b.ELFRe, &b.ELFIm}, {&b.ELRRe, &b.ELRIm},
          {&b.EXF0Re, &b.EXF0Im}, {&b.EXR0Re, &b.EXR0Im}, {&b.EXF1Re, &b.EXF1Im}, {&b.EXR1Re, &b.EXR1Im},
          {&b.EXF2Re, &b.EXF2Im}, {&b.EXR2Re, &b.EXR2Im}};
}

std::vector<Flag*> StaleFlags(LibraryOnly& l) {
  return {&l.GdStaleS11,    &l.GdStaleS21,    &l.GdStaleS12,    &l.GdStaleS22,
          &l.GdMemStaleS11, &l.GdMemStaleS21, &l.GdMemStaleS12, &l.GdMemStaleS22,
          &l.TdStaleS11,    &l.TdStaleS21,    &l.TdStaleS12,    &l.TdStaleS22};
}

// Plans of the library hold 2 to 1024 points; a calibration plan is also 0
// before the first calibration.
bool PlanPoints(int n) { return n >= kPlanMinPoints && n <= kMaxPoints; }
bool CalPlanPoints(int n) { return n == 0 || PlanPoints(n); }

// The calibration's plan is put in force when a later plan leaves the
// calibrated span: it must be one the instrument can sweep, of as many points
// as a plan. Before its first calibration the library holds 0 points on the
// default plan's frequencies and saves them so; that form is its own only
// without a calibration, and its frequencies still step through a plan.
bool CalPlanFits(const CalData& cal) {
  if (cal.CalNumPoints != 0)
    return PlanFitsInstrument(cal.CalStartFreq, cal.CalStopFreq, cal.CalFreqStep, cal.CalNumPoints);
  if (IsSet(cal.CalPresent) || !(cal.CalFreqStep >= kPlanMinStep)) return false;
  const double steps = std::round((cal.CalStopFreq - cal.CalStartFreq) / cal.CalFreqStep);
  return steps >= kPlanMinPoints - 1 && steps <= kMaxPoints - 1 &&
         PlanFitsInstrument(cal.CalStartFreq, cal.CalStopFreq, cal.CalFreqStep, static_cast<int>(steps) + 1);
}

// A file that parses but is not what its layout and counts say: a record
// with more or fewer fields than its line holds, or a number that is no
// finite value. Such a file is refused like one that does not parse.
struct DamagedFile {};

// A variable the file writes or reads: one function serves both directions.
// Reading, every record must end with its line, so a changed count or a
// lost or doubled line cannot shift the records that follow unnoticed.
class Fields {
 public:
  explicit Fields(RecordWriter* w) : w_(w) {}
  explicit Fields(RecordReader* r) : r_(r) {}
  bool Reading() const { return r_ != nullptr; }

  Fields& Int(std::int16_t& v) {
    return r_ ? (v = RecordReader::ToInt16(Next()), *this) : (w_->Int(v), *this);
  }
  Fields& IntOfDouble(double& v) {
    if (r_)
      v = RecordReader::ToInt16(Next());
    else
      w_->Int(static_cast<long long>(v));
    return *this;
  }
  Fields& Logical(Flag& v) {
    if (r_)
      v = ToFlag(Finite(RecordReader::ToDouble(Next())) != 0);
    else
      w_->Logical(IsSet(v));
    return *this;
  }
  Fields& Single(float& v) {
    return r_ ? (v = Finite(RecordReader::ToSingle(Next())), *this) : (w_->Single(v), *this);
  }
  Fields& Double(double& v) {
    return r_ ? (v = Finite(RecordReader::ToDouble(Next())), *this) : (w_->Double(v), *this);
  }
  Fields& Number(double& v) {
    return r_ ? (v = Finite(RecordReader::ToDouble(Next())), *this) : (w_->Number(v), *this);
  }
  Fields& Text(std::string& v) {
    return r_ ? (v = RecordReader::ToText(Next()), *this) : (w_->Text(v), *this);
  }
  // A table frequency kept in Hz and written in MHz.
  Fields& MegaHertz(float& hz) {
    if (!r_) {
      w_->Double(hz / 1e6);
      return *this;
    }
    const double v = Finite(RecordReader::ToDouble(Next())) * 1e6;
    if (!(std::fabs(v) <= std::numeric_limits<float>::max())) throw DamagedFile{};
    hz = static_cast<float>(v);
    return *this;
  }
  Fields& End() {
    if (w_) {
      w_->EndRecord();
    } else {
      if (!r_->FieldEndedLine()) throw DamagedFile{};
      inRecord_ = false;
    }
    return *this;
  }
  // The next field as it stands in the file (reading only).
  RecordField Next() {
    if (inRecord_ && r_->FieldEndedLine()) throw DamagedFile{};
    RecordField f = r_->ReadField();
    inRecord_ = true;
    return f;
  }

 private:
  template <typename T>
  static T Finite(T v) {
    if (!std::isfinite(v)) throw DamagedFile{};
    return v;
  }

  RecordWriter* w_ = nullptr;
  RecordReader* r_ = nullptr;
  bool inRecord_ = false;
};

void LoadTableRows(Fields& f, CheckedArray2<float, 1, 101, 1, 3>& t, bool mhz) {
  for (int r = 1; r <= 101; ++r) {
    if (mhz)
      f.MegaHertz(t(r, 1));
    else
      f.Single(t(r, 1));
    f.Single(t(r, 2)).Single(t(r, 3)).End();
  }
}

// Records 2 to 26: the part of the file a load needs whole.
void Body(Fields& f, LibraryState& st) {
  Settings& s = st.shared.settings;
  Instrument& in = st.shared.instrument;
  RunState& run = st.shared.run;
  CalKit& k = st.shared.kit;
  CalData& cal = st.shared.cal;
  LibraryOnly& l = st.lib;

  f.Int(s.NumPoints).End();
  if (f.Reading() && !PlanPoints(s.NumPoints)) throw RecordError(RecordError::Kind::Overflow);
  f.Number(s.FreqMultiplier).End();
  f.Double(s.StartFreq).End().Double(s.StopFreq).End().Double(s.FreqStep).End();
  // The plan goes to the instrument after the load and every query turns its
  // frequencies into point numbers: one the instrument cannot sweep is refused.
  if (f.Reading() && !PlanFitsInstrument(s.StartFreq, s.StopFreq, s.FreqStep, s.NumPoints))
    throw DamagedFile{};
  f.IntOfDouble(s.Port1Level).End().Int(in.Level2Target).End().Number(in.LevelTableOffset).End();
  f.Int(s.NumAverages).End().Int(s.CalAverages).End();
  // The file's idle flag describes the saving client's sweep, not this one's.
  Flag idle = run.SweepIdle;
  f.Logical(s.AveragesSent).End().Logical(l.SmoothingOn).End().Int(s.SmoothPercent).End();
  f.Logical(idle).End().Logical(run.SweepLoaded).End();
  for (Flag* flag : StaleFlags(l)) f.Logical(*flag).End();
  f.Double(s.TdT1).End().Double(s.TdT2).End().Double(s.TdStep).End();
  f.Text(s.TdDcMode).End().Text(s.TdWindow).End().Single(s.TdDcResistance).End().Int(s.TdKaiserOrder).End();
  f.Logical(k.LoadDataPresent1).End().Logical(k.LoadDataRead1).End();
  LoadTableRows(f, k.LoadStdData1, false);

  const std::vector<PointRecord> forward = ForwardBlock(st);
  for (int p = 1; p <= s.NumPoints; ++p) {
    for (const PointRecord& r : forward) {
      for (int j = 0; j < r.n; ++j) f.Double((*r.a[j])[p]);
      f.End();
    }
  }
  f.Text(st.shared.display.MemoryOp).End();
  f.Logical(cal.CalPresent).End().Logical(cal.CalS11On).End().Logical(cal.CalS21On).End().Logical(cal.Cal12TermOn).End();
  f.Text(cal.CalTypeName).End();
  f.Single(s.RefPlaneLength).End().Number(s.S11RefLength).End().Single(s.S21RefLength).End();
  f.Single(s.RefPlaneDelay).End().Number(s.S11RefDelay).End().Single(s.S21RefDelay).End();
  f.Text(s.RefPlaneUnits).End();
  f.Double(in.RxOffsetA).End().Double(in.RxOffsetB).End();
  f.Double(k.Kit1OpenC0).Double(k.Kit1OpenC1).Double(k.Kit1OpenC2).Double(k.Kit1OpenC3).End();
  f.Text(k.Kit1Name).End().Logical(k.Kit1Male).End().Single(k.Kit1Offset).End().Single(k.Kit1OffsetDelay).End();
  f.Logical(st.shared.display.MemoryValid).End().Logical(s.DeembedOn).End().Logical(s.Fixture1On).End();
  f.Logical(s.Fixture2On).End();
  // The status text is the saving client's; it is read and dropped.
  std::string status = run.SweepStatusText;
  f.Text(status).End();
  for (int seg = 1; seg <= 8; ++seg) {
    for (LimitSegments* set : {&l.LimitSegS11, &l.LimitSegS21, &l.LimitSegS22, &l.LimitSegS12}) {
      LimitSegment& g = (*set)[seg];
      f.Double(g.FreqLow).Double(g.FreqHigh).Single(g.MinLimit).Single(g.MaxLimit).End();
    }
  }
  f.Text(k.Kit2Name).End().Logical(k.Kit2Male).End();
  f.Single(k.Kit2Offset).Single(k.Kit2OffsetDelay).Double(k.Kit2OpenC0).Double(k.Kit2OpenC1).Double(k.Kit2OpenC2);
  f.Double(k.Kit2OpenC3).End();
  f.Logical(k.LoadDataRead2).End().Logical(k.LoadDataPresent2).End();
  LoadTableRows(f, k.LoadStdData2, true);

  const auto reverse = ReverseBlock(cal.Terms);
  for (int p = 1; p <= s.NumPoints; ++p) {
    for (const auto& [re, im] : reverse) f.Double((*re)[p]).Double((*im)[p]).End();
  }
  f.Logical(cal.CalSweepChanged).End();
  f.Double(cal.CalStartFreq).Double(cal.CalStopFreq).Int(cal.CalNumPoints).Double(cal.CalFreqStep).End();
  if (f.Reading() && !CalPlanPoints(cal.CalNumPoints)) throw RecordError(RecordError::Kind::Overflow);
  if (f.Reading() && !CalPlanFits(cal)) throw DamagedFile{};
  const auto backup = BackupBlock(cal.Bak);
  for (int p = 1; p <= cal.CalNumPoints; ++p) {
    for (const auto& [re, im] : backup) f.Double((*re)[p]).Double((*im)[p]).End();
  }
}

using ThroughTable = CheckedArray2<float, 1, 101, 1, 9>;

void ThroughRows(Fields& f, ThroughTable& t) {
  for (int r = 1; r <= 101; ++r) {
    f.MegaHertz(t(r, 1));
    for (int c = 2; c <= 9; ++c) f.Single(t(r, c));
    f.End();
  }
}

// Records 27 to 31, after the backup terms. The blocks before them ended
// where their counts said only if what follows is nothing, the end mark or a
// record of one field (the through flag); a record of the backup block's
// shape here means the counts or lines do not match, and the file is refused.
// From the through flag on a short or damaged file still loads, keeping what
// it holds up to the damage: the through flag and its table only together and
// whole, the impedance and the inhibit flag each only when read whole.
void Tail(Fields& f, RecordReader& r, LibraryState& st) {
  if (r.AtEnd()) return;
  const RecordField first = f.Next();
  f.End();
  CalKit& k = st.shared.kit;
  Settings& s = st.shared.settings;
  if (first.text == "EOF") {
    k.ThruDataPresent = kFalse;
    return;
  }
  try {
    const double flag = RecordReader::ToDouble(first);
    if (!std::isfinite(flag)) return;
    ThroughTable table = k.ThruStdData;
    ThroughRows(f, table);
    k.ThruDataPresent = ToFlag(flag != 0);
    k.ThruStdData = table;
    float z0 = 0;
    f.Single(z0).End();
    if (z0 < 10 || z0 > 200 || z0 != std::trunc(z0)) z0 = 50;
    s.SystemZ0 = z0;
    s.RenormOn = ToFlag(z0 != 50);
    Flag inhibit = kFalse;
    f.Logical(inhibit).End();
    s.RenormInhibit = inhibit;
  } catch (const RecordError&) {
  } catch (const DamagedFile&) {
  }
}

// An S11+S21 calibration has no flag of its own in the file: it is the one
// applied when a calibration is present, named "both", and no other type is.
void DeriveBothType(CalData& cal) {
  cal.CalS11S21On = ToFlag(IsSet(cal.CalPresent) && cal.CalTypeName == "both" && !IsSet(cal.CalS11On) &&
                           !IsSet(cal.CalS21On) && !IsSet(cal.Cal12TermOn));
}

}  // namespace

std::string FormatCalFile(const LibraryState& state) {
  // The writer only reads; the shared routine takes the state unqualified.
  LibraryState& st = const_cast<LibraryState&>(state);
  RecordWriter w;
  Fields f(&w);
  Body(f, st);
  CalKit& k = st.shared.kit;
  f.Logical(k.ThruDataPresent).End();
  ThroughRows(f, k.ThruStdData);
  f.Single(st.shared.settings.SystemZ0).End().Logical(st.shared.settings.RenormInhibit).End();
  w.Text("EOF").EndRecord();
  return std::string(kCalFileHeader) + "\r\n" + w.take();
}

bool ParseCalFile(const std::string& text, LibraryState& st) {
  RecordReader r(text);
  Fields f(&r);
  try {
    std::string header;
    f.Text(header);
    if (header != kCalFileHeader) return false;
    f.End();
    Body(f, st);
    Tail(f, r, st);
  } catch (const RecordError&) {
    return false;
  } catch (const SubscriptError&) {
    return false;
  } catch (const DamagedFile&) {
    return false;
  }
  DeriveBothType(st.shared.cal);
  return true;
}

std::string SaveCalFile(Context& c, const std::string& fileName) {
  std::string error;
  if (!ReplaceFileAtomically(fileName, FormatCalFile(*c.state), &error)) return "Error writing file " + error;
  return "OK";
}

std::string LoadCalFile(Context& c, const std::string& fileName) {
  const std::optional<std::string> text = ReadWholeFile(fileName);
  if (!text) return "Error";
  auto copy = std::make_unique<LibraryState>(*c.state);
  if (!ParseCalFile(*text, *copy)) return "Error";
  *c.state = std::move(*copy);
  SetAverages(c);
  // The file says its plan was loaded; only a complete load here makes that true again.
  if (IsSet(c.state->shared.run.SweepLoaded)) {
    c.state->shared.run.SweepLoaded = kFalse;
    LoadFreqSweep(c);
  }
  return "OK";
}

std::string RemoteLoadCal(Context& c, const std::string& fileName) {
  const std::string reply = LoadCalFile(c, fileName);
  if (reply == "OK") return reply;
  MsgBox(reply, MsgButtons::OK, MsgStyle::Exclamation, "Load Cal");
  return "Error";
}

}  // namespace qv::lib
