#include "link/sweep_table.h"

#include <cmath>

#include "link/engine.h"
#include "link/instrument_reads.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr double kRefDivisor = 70e6;  // 280 / 70 MHz: one counter step per 250 kHz

double Nearest(double x) { return std::floor(x + 0.5); }

// Converting a number its integer type cannot hold is undefined; a plan that
// escaped every check (or a frequency of a single-point writer) must still
// give a record, so each conversion is limited to its target first.
template <typename Int>
Int Within(double v, Int lo, Int hi) {
  if (!(v >= lo)) return lo;  // NaN included
  if (v > hi) return hi;
  return static_cast<Int>(v);
}

long CounterWord(double n, int rangeBit) {
  const double q = std::floor(n / 32);
  // A counter word has 22 bits: bit 21 the range bit, bits 8-20 the quotient.
  return Within<long>(rangeBit * 2097152.0 + q * 256 + (n - 32 * q) * 4 + 1, 0, 0xFFFFFF);
}

// A record byte of the image; every computed value lies in 0..255.
char RecordByte(double v) { return static_cast<char>(Within<int>(v, 0, 255)); }

}  // namespace

bool PlanFitsInstrument(double start, double stop, double step, int points) {
  if (points < kPlanMinPoints || points > kMaxPoints) return false;
  if (!(std::isfinite(start) && std::isfinite(stop) && std::isfinite(step))) return false;
  const double top = kPlanMaxFreq + 50.0 * (points - 1);
  const double last = start + (points - 1) * step;
  const bool inRange = start >= kPlanMinFreq && start <= kPlanMaxFreq && step >= 0 && last <= top &&
                       stop >= kPlanMinFreq && stop <= top;
  // The stop is stored apart from the step; what a text file keeps of the
  // two may differ from the sum in the last digits, never by a hertz.
  constexpr double kStopTolerance = 1.0;
  return inRange && step >= kPlanMinStep && std::fabs(stop - last) <= kStopTolerance;
}

void SelectLevelCodes(double freq, double port1Level, Instrument& ins) {
  ins.Level1Code = 27;
  ins.Level2Code = 31;
  // Plans never start below the first cell; keep a stray frequency inside the table.
  const int cell = Within<int>(std::floor((freq - ins.LevelTableStart) / ins.LevelTableStep) + 1, 1, 149);
  float best = 1000;
  for (int k = 0; k <= 31; ++k) {
    const double diff = port1Level - ins.LevelTable1(cell, k);
    if (diff * diff < best) {
      best = static_cast<float>(diff * diff);
      ins.Level1Code = k;
    }
  }
  best = 1000;
  for (int k = 0; k <= 31; ++k) {
    const double diff = ins.Level2Target - ins.LevelTable2(cell, k);
    if (diff * diff < best) {
      best = static_cast<float>(diff * diff);
      ins.Level2Code = k;
    }
  }
}

void ComputeSynthWords(double f, int p, double port1Level, Instrument& ins) {
  SelectLevelCodes(f, port1Level, ins);
  const int band = f < 800e6 ? 1 : f < 1.6e9 ? 2 : 3;
  const int bits = band == 1 ? 0 : band == 2 ? 96 : 32;
  const double l1 = ins.Level1Code + bits;
  const double l2 = ins.Level2Code + bits;

  double na, nb, nc, nd, ref1, ref2;
  if (band == 1) {
    double lo = 3.7e9 - f;
    if (lo > 3.075e9) lo = 3.075e9;
    na = Nearest(lo * 280 / kRefDivisor);
    nc = Nearest((lo - 600e3) * 280 / kRefDivisor);
    nb = Nearest((lo + f) * 280 / kRefDivisor);
    nd = Nearest((f + lo + 350e3) * 280 / kRefDivisor);
    ref1 = 280 * f / (nb - na);
    ref2 = 280 * (f + 950e3) / (nd - nc);
  } else {
    const double x = band == 2 ? 2 * f : f;
    const double k = band == 2 ? 1.9e6 : 950e3;
    const double base = std::fabs(3.7e9 - 2 * f - k) < 50e3 ? 3.6e9 : 3.7e9;
    na = Nearest(x * 280 / kRefDivisor);
    ref1 = 280 * x / na;
    nc = Nearest((x + k) * 280 / kRefDivisor);
    ref2 = 280 * (x + k) / nc;
    nb = std::floor(base * 280 / ref1);
    nd = std::floor(base * 280 / ref2);
  }
  const double fa = ref1 * na / 2.8e8, fb = ref1 * nb / 2.8e8;
  const double fc = ref2 * nc / 2.8e8, fd = ref2 * nd / 2.8e8;
  const long words[4] = {CounterWord(na, fa > 3100 ? 1 : 0), CounterWord(nb, fb > 3350 ? 1 : 0),
                         CounterWord(nc, fc > 3100 ? 1 : 0), CounterWord(nd, fd > 3350 ? 1 : 0)};

  double rec[kSweepRecordSize];
  int n = 0;
  for (double ref : {ref1, ref2}) {
    const double t = 4294967296.0 * ref / 400e6;
    const double b3 = std::floor(t / 16777216.0);
    double r = t - b3 * 16777216.0;
    const double b2 = std::floor(r / 65536.0);
    r -= b2 * 65536.0;
    const double b1 = std::floor(r / 256.0);
    r -= b1 * 256.0;
    double b0 = std::floor(r + 0.5);
    if (b0 == 256) b0 = 255;  // the rounding never carries into the next byte
    rec[n++] = b3, rec[n++] = b2, rec[n++] = b1, rec[n++] = b0;
  }
  auto word = [&](long w) {
    const long hi = w / 65536;
    const long mid = (w - hi * 65536) / 256;
    rec[n++] = static_cast<double>(hi);
    rec[n++] = static_cast<double>(mid);
    rec[n++] = static_cast<double>(w - hi * 65536 - mid * 256);
  };
  word(words[0]);
  word(words[1]);
  rec[n++] = l1;
  word(words[2]);
  word(words[3]);
  rec[n++] = l2;
  // Every cell holds a byte, also for a frequency no plan reaches.
  for (int i = 0; i < kSweepRecordSize; ++i) ins.SynthTable[22L * p + 3 + i] = Within<int>(rec[i], 0, 255);
}

std::string SweepRecordBytes(const Instrument& ins, int point) {
  std::string r(kSweepRecordSize, '\0');
  for (int i = 0; i < kSweepRecordSize; ++i)
    r[static_cast<size_t>(i)] = RecordByte(ins.SynthTable[22L * point + 3 + i]);
  return r;
}

std::string CalStatusAfterChange(const State& s) {
  const bool query = IsSet(s.cal.CalSweepChanged) || s.settings.Port1Level != s.settings.CalPortLevel;
  const char* suffix = query ? " ?" : "";
  std::string text;
  if (IsSet(s.cal.CalS11On)) text = std::string("S11 Cal") + suffix;
  if (IsSet(s.cal.CalS21On)) text = std::string("S21 Cal") + suffix;
  if (IsSet(s.cal.Cal12TermOn)) text = std::string("12 Term Cal") + suffix;
  if (IsSet(s.cal.CalS11S21On)) text = std::string("S11+S21 Cal") + suffix;
  return text;
}

void ComputePlanRecords(State& s) {
  const Settings& set = s.settings;
  const int n = set.NumPoints;
  if (n < 1 || n > kMaxPoints) throw SubscriptError("point count " + std::to_string(n));
  for (int p = 0; p < n; ++p) ComputeSynthWords(set.StartFreq + p * set.FreqStep, p, set.Port1Level, s.instrument);
}

bool WritePlan(const PlanWriter& w, State& s) {
  const int n = s.settings.NumPoints;
  // From here on the sweep memory may hold part of this plan and part of
  // the one before.
  s.link.holds.plan = false;
  if (!w.x.probe()) return false;
  w.x.send("W" + std::string(1, '\x02') + std::string(2, '\0') + AddressBytes(n));
  w.progress(0);
  const int blocks = (22 * n + 124) / 125;
  for (int b = 0; b < blocks; ++b) {
    const long a = 2 + 125L * b;
    w.x.send("W" + std::string(1, '\x7d') + AddressBytes(a));
    std::string data(125, '\0');
    // The last block carries whatever the table holds behind the last record.
    for (int i = 0; i < 125; ++i) data[static_cast<size_t>(i)] = RecordByte(s.instrument.SynthTable[a + 1 + i]);
    w.x.send(data);
    if (!w.closeBlock()) return false;
    // A table of one block would divide by zero.
    w.progress(blocks > 1 ? 100 * b / (blocks - 1) : 100);
  }
  s.link.holds.PlanTaken(s.settings);
  s.run.SweepLoaded = kTrue;
  return true;
}

bool SendFreqPlan(Engine& e) {
  InstrumentHolds& holds = e.s.link.holds;
  ComputePlanRecords(e.s);
  e.ui.PlanChanged();

  // An instrument that is back holds none of the settings it was sent (the
  // averages, dwell, receiver mode): the re-link sends them all, this plan
  // among them, and it is not sent a second time.
  const int relinks = e.link.Relinks();
  e.link.EnsurePortOpen();
  if (e.link.Relinks() != relinks) return holds.HoldsPlan(e.s.settings);
  const Exchange x = LinkExchange(e.link);
  const PlanWriter w{x,
                     [&e] {
                       e.link.CheckReady(ProbeLine::Check);
                       return !e.link.NoResponse();
                     },
                     [&e](int value) { e.ui.SetCalProgress(value); }};
  if (!WritePlan(w, e.s)) return false;
  const std::string status = CalStatusAfterChange(e.s);
  if (!status.empty()) e.ui.SetStatusPanel(3, status);
  return true;
}

bool LoadFreqSweep(Engine& e) {
  const int relinks = e.link.Relinks();
  if (SendFreqPlan(e)) return true;
  // A re-link that stopped at the plan has said so already.
  if (e.link.Relinks() == relinks) MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, "Load Freq Sweep");
  return false;
}

}  // namespace qv
