/*
 * Turns a 21-level sweep into results without any window: receiver amplitudes become dBm through a
 * table record and a temperature correction, and P1dB and AM-to-PM results come from degree-2 fits
 * over a few neighbouring steps. EvaluateP1dB and AmPmSlopes overwrite outPower in place with
 * received dBm, so the graph, readout and file functions expect dBm and must run after them.
 * Graphs go out as ResultPlot calls, which RecordingPlot keeps as text for tests.
 */
#include "tools/power_core.h"

#include <algorithm>
#include <cmath>

#include "link/complex_math.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/regression.h"

namespace qv {

// --- recording stand-in --------------------------------------------------------

void RecordingPlot::Clear() {
  // Clear leaves one empty point list, so element 0 exists after every Clear.
  calls.push_back("clear");
  points.assign(1, {});
}

void RecordingPlot::SetCaptions(const std::string& x, const std::string& y) { calls.push_back("captions " + x + "|" + y); }

void RecordingPlot::SetRange(double x0, double x1, double y0, double y1) {
  xmin = x0, xmax = x1, ymin = y0, ymax = y1;
  calls.push_back("range " + PrintNumber(x0) + PrintNumber(x1) + PrintNumber(y0) + PrintNumber(y1));
}

void RecordingPlot::SetElement(int element, Rgb c, const std::string& name) {
  // Naming element 1 grows points to two lists.
  if (element >= static_cast<int>(points.size())) points.resize(element + 1);
  calls.push_back("element " + std::to_string(element) + " " + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                  std::to_string(c.b) + " " + name);
}

void RecordingPlot::ShowNames(bool on) { calls.push_back(on ? "names on" : "names off"); }

void RecordingPlot::Plot(int element, double x, double y) {
  if (element < 0) return;
  if (element >= static_cast<int>(points.size())) points.resize(element + 1);
  points[element].push_back({x, y});
}

// --- levels ------------------------------------------------------------------------

namespace {

// The record's amplitude divides unless a positive floor is set and |a| is not above it; the
// negated comparison also sends a NaN amplitude to the floor. Example: a = 0, floor 1e-8 divides
// by 1e-8.
float Divisor(const RxReference& rx) {
  const float a = rx.entry.a;
  if (rx.floor > 0 && !(std::fabs(a) > rx.floor)) return rx.floor;
  return a;
}

float TemperatureCorrection(float temperature, const RxReference& rx) {
  // 35 degC against a 25 degC table adds 0.5 dB.
  return (temperature - rx.tableTemperature) * 0.05f;
}

}  // namespace

double ReceivedLevelDbm(double amplitude, float temperature, const RxReference& rx) {
  // The reading is taken relative to the record, so the record's own reading gives its b: a = 100
  // and amplitude 1000 give x = 1 and b; amplitude 10000 gives x = 10 and b + 20 dB.
  double x = amplitude / 10 / Divisor(rx);
  return TemperatureCorrection(temperature, rx) + (rx.entry.b + 20 * Log10Clamped(x));
}

// --- P1dB ------------------------------------------------------------------------------

P1dBResult EvaluateP1dB(RegressionObject& fit, const LevelArray& gainDb, LevelArray& outPower, float temperature,
                        const RxReference& rx, double outputAtten) {
  P1dBResult r;
  const float g = static_cast<float>(gainDb[20]);
  r.smallSignalGain = g;
  int c = 20;
  // Picks the step whose compression g - gainDb[j] is nearest 1 dB; c starts at 20 (compression 0)
  // and only a strictly nearer step replaces it, so a tie keeps the lower port level.
  for (int j = 19; j >= 0; --j) {
    if (std::fabs(1 - (g - gainDb[j])) < std::fabs(1 - (g - gainDb[c]))) c = j;
  }
  // A device that never compresses keeps c = 20 with 0 dB and is marked doubtful.
  r.doubtful = (g - gainDb[c]) < 0.5;
  // Up to five steps round c, clipped to 0..20: c = 1 fits steps 0 to 3, c = 20 fits 18 to 20.
  const int hi = std::min(c + 2, 20), lo = std::max(c - 2, 0);
  fit.init();
  fit.SetDegree(2);
  // The fit maps gain to the raw amplitude, so its value at gain g - 1 is an amplitude that
  // ReceivedLevelDbm then turns into dBm.
  for (int j = lo; j <= hi; ++j) fit.XYAdd(gainDb[j], outPower[j]);
  const double u = g - 1.0;
  const double c1 = fit.Coeff(1), c2 = fit.Coeff(2), c0 = fit.Coeff(0);
  const double amplitude = c2 * u * u + (c1 * u + c0);
  r.p1dB = ReceivedLevelDbm(amplitude, temperature, rx) + outputAtten;
  // Only after the fit are the amplitudes replaced; converting earlier would fit dBm and convert
  // it twice.
  for (int k = 20; k >= 0; --k) outPower[k] = ReceivedLevelDbm(outPower[k], temperature, rx);
  return r;
}

void DrawP1dBGraph(ResultPlot& plot, const LevelArray& gainDb, const LevelArray& outPower, double inputAtten,
                   double outputAtten, float cableLoss) {
  double ymin = 100, ymax = -100;
  for (int k = 20; k >= 0; --k) {
    const double gk = gainDb[k] + inputAtten + outputAtten, po = outPower[k] + outputAtten;
    if (gk < ymin) ymin = gk;
    if (po < ymin) ymin = po;
    if (gk > ymax) ymax = gk;
    if (po > ymax) ymax = po;
  }
  // With gain 20, output 10 - k, attenuations 1.5 in and 20 out and cable loss 0.5, the values run
  // 10 to 41.5, giving y 9 to 42; x comes only from the -22..1 dBm span shifted by input
  // attenuation and cable loss, giving -24 to -1. An end that comes out as 0 becomes -0.5 or 0.5.
  ymin = Int(ymin - 1);
  if (ymin == 0) ymin = -0.5;
  ymax = Int(ymax + 1);
  if (ymax == 0) ymax = 0.5;
  double xmin = Int(-22 - inputAtten - cableLoss);
  if (xmin == 0) xmin = -0.5;
  double xmax = Int(static_cast<float>(1 - inputAtten - cableLoss));
  if (xmax == 0) xmax = 0.5;
  plot.Clear();
  plot.SetCaptions("Pin (dBm)", "(dB/dBm)");
  plot.SetRange(xmin, xmax, ymin, ymax);
  plot.SetElement(0, {0, 0, 255}, "Gain");
  plot.SetElement(1, {255, 0, 0}, "Pout");
  plot.ShowNames(true);
  // Steps go from k = 20, the lowest port level, upward; above, the first x is -10 - 20 - 1.5 =
  // -31.5.
  for (int k = 20; k >= 0; --k) {
    const double pin = InputLevel(gainDb, outPower, inputAtten, k);
    plot.Plot(0, pin, gainDb[k] + inputAtten + outputAtten);
    plot.Plot(1, pin, outPower[k] + outputAtten);
  }
}

// --- AM-to-PM --------------------------------------------------------------------------

float PhaseStep(double from, double to) {
  // For readings in (-180, 180] the difference lies in (-360, 360), so each loop runs at most
  // once: -179 - 179 = -358 becomes 2, and exactly 180 stays.
  float d = static_cast<float>(from - to);
  while (d > 180) d -= 360;
  while (d <= -180) d += 360;
  return d;
}

void AmPmSlopes(const LevelArray& dutPhase, const LevelArray& thruPhase, LevelArray& outPower, float temperature,
                const RxReference& rx, LevelArray& slopes) {
  // Converting first makes dP a difference in dB; the amplitudes are gone from outPower
  // afterwards.
  for (int k = 20; k >= 0; --k) outPower[k] = ReceivedLevelDbm(outPower[k], temperature, rx);
  // Each slope spans steps k and k + 2, 2 dB apart at the port, so only k up to 18 has a partner;
  // steps 19 and 20 copy step 18.
  for (int k = 0; k <= 18; ++k) {
    const int m = k + 2;
    const float dD = PhaseStep(dutPhase[k], dutPhase[m]);
    const float dT = PhaseStep(thruPhase[k], thruPhase[m]);
    const double dP = outPower[k] - outPower[m];
    // Device change 3, through change 1 and dP = 2 dB give 1 deg/dB. At |dP| of 1e-6 or less the
    // difference is scaled by 1e6 rather than divided.
    slopes[k] = std::fabs(dP) > 1e-6 ? (dD - dT) / dP : (dD - dT) * 1e6;
  }
  slopes[19] = slopes[18];
  slopes[20] = slopes[18];
}

void DrawAmPmGraph(ResultPlot& plot, const LevelArray& gainDb, const LevelArray& outPower, double inputAtten,
                   const LevelArray& slopes) {
  // With gain 20, output 20 - k and no attenuation, input levels run -20 to 0 and slopes 0 to 10,
  // giving the range -21..1 by -1..11.
  double smin = 100, smax = -100, pmin = 100, pmax = -100;
  for (int k = 0; k <= 20; ++k) {
    const double pin = InputLevel(gainDb, outPower, inputAtten, k);
    smin = std::min(smin, slopes[k]);
    smax = std::max(smax, slopes[k]);
    pmin = std::min(pmin, pin);
    pmax = std::max(pmax, pin);
  }
  double ymin = Int(smin - 1), ymax = Int(smax + 1), xmin = Int(pmin - 1);
  double xmax = Int(static_cast<float>(pmax + 1));
  if (ymin == 0) ymin = -0.5;
  if (ymax == 0) ymax = 0.5;
  if (xmin == 0) xmin = -0.5;
  if (xmax == 0) xmax = 0.5;
  plot.Clear();
  plot.SetCaptions("Pin (dBm)", "(deg/dB)");
  plot.SetRange(xmin, xmax, ymin, ymax);
  plot.SetElement(0, {0, 0, 255}, "");
  for (int k = 20; k >= 0; --k) plot.Plot(0, InputLevel(gainDb, outPower, inputAtten, k), slopes[k]);
}

bool ReadoutOutside(const LevelArray& gainDb, const LevelArray& outPower, double inputAtten, double readout) {
  // Only steps 20 and 0 are compared, taking them as the lowest and highest input levels; the ends
  // themselves count as inside.
  return readout < InputLevel(gainDb, outPower, inputAtten, 20) || readout > InputLevel(gainDb, outPower, inputAtten, 0);
}

double AmPmAt(RegressionObject& fit, const LevelArray& gainDb, const LevelArray& outPower, double inputAtten,
              const LevelArray& slopes, double readout) {
  int bk = 0;
  // best starts at 1000, so a readout 1000 dB or more from every step keeps bk = 0.
  float best = 1000;
  for (int k = 20; k >= 0; --k) {
    const float d = static_cast<float>(std::fabs(readout - InputLevel(gainDb, outPower, inputAtten, k)));
    if (d < best) {
      best = d;
      bk = k;
    }
  }
  // Input levels -k and readout -7.25 pick k = 7 and fit steps 5 to 9; slopes linear in Pin come
  // back exactly, 0.5 x 12.75 = 6.375.
  const int lo = std::max(bk - 2, 0), hi = std::min(bk + 2, 20);
  fit.init();
  fit.SetDegree(2);
  for (int j = lo; j <= hi; ++j) fit.XYAdd(InputLevel(gainDb, outPower, inputAtten, j), slopes[j]);
  return fit.Coeff(2) * readout * readout + fit.Coeff(1) * readout + fit.Coeff(0);
}

// --- results files ------------------------------------------------------------------------

namespace {

void Line(std::string& out, const std::string& s) { out += s + "\r\n"; }

// Title, date line, the lone carriage return and the test frequency.
void Head(std::string& out, const std::string& title, const std::string& dateLine, double mhz) {
  Line(out, title);
  Line(out, dateLine);
  // The third line is a lone CR followed by the usual CR LF.
  Line(out, "\r");
  Line(out, "Test Frequency (MHz)=" + Format(mhz, "###0.0000"));
}

}  // namespace

// gainDb and outPower are dereferenced unchecked, so the caller must set both, already in received
// dBm.
std::string P1dBResultFileText(const P1dBFileData& d) {
  std::string out;
  Head(out, d.title, d.dateLine, d.testFreqMHz);
  Line(out, "Measured P1dB (dBm)=" + Format(d.p1dB, "#0.00") + (d.doubtful ? " ?" : ""));
  Line(out, "");
  Line(out, "  Pin(dBm)   Gain(dB)    Pout(dBm)");
  const LevelArray& g = *d.gainDb;
  const LevelArray& p = *d.outPower;
  // Rows run from step 20 to step 0 with the same attenuation offsets as DrawP1dBGraph, so file
  // and graph agree.
  for (int k = 20; k >= 0; --k) {
    PrintLine row;
    row.Text(Format(InputLevel(g, p, d.inputAtten, k), "#0.00")).Zone();
    row.Text(Format(g[k] + d.inputAtten + d.outputAtten, "#0.00")).Zone();
    row.Text(Format(p[k] + d.outputAtten, "#0.00"));
    Line(out, row.str());
  }
  return out;
}

std::string AmPmResultFileText(const AmPmFileData& d) {
  std::string out;
  Head(out, d.title, d.dateLine, d.testFreqMHz);
  Line(out, "Measured AM to PM (deg/dB)=" + Format(d.result, "#0.00") + (d.doubtful ? " ?" : "") +
                " at Pin= " + Format(d.readout, "#0.00") + " dBm");
  Line(out, "");
  Line(out, "  Pin(dBm)   AM to PM (deg/dB)");
  for (int k = 20; k >= 0; --k) {
    PrintLine row;
    row.Text(Format(InputLevel(*d.gainDb, *d.outPower, d.inputAtten, k), "#0.00")).Zone();
    row.Text(Format((*d.slopes)[k], "#0.00"));
    Line(out, row.str());
  }
  return out;
}

std::string ResultFileDateLine() {
  PrintLine line;
  line.Text(TodayText()).Zone();
  line.Text(NowTimeText());
  return line.str();
}

void SaveResultsFile(const std::filesystem::path& folder, const std::string& errorTitle,
                     const std::function<std::string()>& text) {
  FileDialogRequest r;
  r.filter = "All Files (*.*)|*.*|data_files(*.dat)|*.dat|";
  // Index 2 is the filter string's second label|pattern pair, the .dat files.
  r.filterIndex = 2;
  r.initialDir = folder.string();
  const std::optional<std::string> name = Messages().SaveFileName(r);
  // A cancelled dialog or an empty name writes nothing and never builds the text.
  if (!name || name->empty()) return;
  std::string error;
  // The error text filled in by ReplaceFileAtomically is shown under errorTitle.
  if (!ReplaceFileAtomically(*name, text(), &error))
    MsgBox(error, MsgButtons::OK, MsgStyle::Exclamation, errorTitle);
}

}  // namespace qv
