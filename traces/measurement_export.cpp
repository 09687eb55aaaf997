/*
 * Builds the text of saved measurements and writes it. ExportFileText puts the optional Touchstone
 * header ahead of one ExportDataLine per point. Each line holds the frequency and then two values
 * for every ticked parameter, in the order S11, S21, S12, S22, after ApplyMemoryMath.
 * SaveExportThroughDialog asks for the file name and passes the text builder to SaveExportFile,
 * which calls it only once the target folder is known to exist. PushComment keeps the window's
 * five-entry comment history.
 */
#include "traces/measurement_export.h"

#include "link/complex_math.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

struct ParamArrays {
  const char* name;
  const PointArray& re;
  const PointArray& im;
};

// Each value of a data line fills its 14-column print zone.
void AddValue(PrintLine& line, const std::string& text) { line.Text(text).Zone(); }

}  // namespace

void ApplyMemoryMath(const State& s, bool ticked, const std::string& param, int point, double re,
                     double im, double& reOut, double& imOut) {
  reOut = re;
  imOut = im;
  if (!ticked || s.display.DisplayMode != "Memory+") return;
  // There is no break: every matching channel overwrites the result, computed from the unaltered
  // input, so the last one wins. Example: data 1 + j1 divided by a memory 0 + j2 gives 0.5 - j0.5.
  // An unknown operation leaves the data as it is.
  for (int ch = 1; ch <= 4; ++ch) {
    const DisplayChannel& c = s.display.Channels[ch];
    if (c.Param != param || !IsSet(c.MemoryStored)) continue;
    const double mr = c.MemVal[point], mi = c.MemIm[point];
    const std::string& op = s.display.MemoryOp;
    if (op == "Plus") {
      reOut = re + mr;
      imOut = im + mi;
    } else if (op == "Subtract") {
      reOut = re - mr;
      imOut = im - mi;
    } else if (op == "Divide") {
      ComplexDiv(re, im, mr, mi, reOut, imOut);
    }
  }
}

std::string TouchstoneHeader(const State& s, const std::string& comment, const std::string& date,
                             const std::string& time, const std::string& optionLine) {
  std::string out = "! " + comment + "  " + date + "  " + time + "\r\n";
  // RefPlaneLength is multiplied by 1000 for millimetres, so 0.0125 prints as "12.500".
  const float mm = static_cast<float>(s.settings.RefPlaneLength * 1000.0);
  out += "! Ref Plane: " + FormatSingle(mm, "###0.000") + " mm\r\n";
  // The impedance passes through the "##0" mask and is then printed as a
  // number, which is where the second blank after the R comes from.
  if (optionLine.empty())
    out += "# MHZ S MA R " + PrintNumber(Val(Format(s.settings.SystemZ0, "##0"))) + "\r\n";
  else
    out += optionLine + "\r\n";
  out += "!\r\n";
  return out;
}

std::string ExportDataLine(const State& s, const ExportChoice& c, int i) {
  const Settings& set = s.settings;
  // Points are numbered from 1. With StartFreq 3e6 and FreqStep 997.5e6, point 2 is (997.5e6 +
  // 3e6) / 1e6 = 1000.5 MHz, written "1000.5000" in Touchstone and " 1000.5 " in a data file.
  const double mhz = ((i - 1) * set.FreqStep + set.StartFreq) / 1e6;
  PrintLine line;
  if (c.layout == ExportLayout::Touchstone)
    AddValue(line, Format(mhz, "###0.0000"));
  else
    AddValue(line, PrintNumber(mhz));

  const Measurement& m = s.meas;
  const ParamArrays params[4] = {{"S11", m.MeasS11Re, m.MeasS11Im},
                                 {"S21", m.MeasS21Re, m.MeasS21Im},
                                 {"S12", m.MeasS12Re, m.MeasS12Im},
                                 {"S22", m.MeasS22Re, m.MeasS22Im}};
  const bool ticked[4] = {c.s11, c.s21, c.s12, c.s22};
  for (int k = 0; k < 4; ++k) {
    if (!ticked[k]) continue;
    double re = 0, im = 0;
    ApplyMemoryMath(s, c.applyMemoryMath, params[k].name, i, params[k].re[i], params[k].im[i], re, im);
    // The angle is taken from the values after memory math and is shared by the three layouts that
    // print one.
    const float angle = PhaseDeg(re, im);
    switch (c.layout) {
      case ExportLayout::Touchstone:
      case ExportLayout::MagPhase:
        AddValue(line, Format(Magnitude(re, im), "#0.00###"));
        AddValue(line, FormatSingle(angle, "##0.00"));
        break;
      case ExportLayout::LogMagPhase:
        // k == 2 is S12, whose dB value keeps one decimal fewer than the others.
        AddValue(line, Format(LogMagDb(re, im, c.logMagFloor), k == 2 ? "#0.00##" : "#0.00###"));
        AddValue(line, FormatSingle(angle, "##0.00"));
        break;
      case ExportLayout::RealImag:
        AddValue(line, Format(re, "0.0000E-00"));
        AddValue(line, Format(im, "0.0000E-00"));
        break;
    }
  }
  // Every line, even one with only the frequency, ends in a blank before CR LF.
  return line.str() + " \r\n";
}

std::string ExportFileText(const State& s, const ExportChoice& c, const std::string& comment,
                           const std::string& date, const std::string& time) {
  std::string out;
  if (c.layout == ExportLayout::Touchstone) out = TouchstoneHeader(s, comment, date, time, c.optionLine);
  for (int i = 1; i <= s.settings.NumPoints; ++i) out += ExportDataLine(s, c, i);
  return out;
}

void PushComment(CommentHistory& h, const std::string& text) {
  // found starts at the oldest slot, so a new text shifts all four older entries down and drops
  // h[4]. A match shifts only the entries above it, which overwrites the old copy. Example:
  // pushing "C" into F, E, D, C, B finds index 3 and gives C, F, E, D, B.
  int found = 4;
  for (int k = 4; k >= 0; --k) {
    if (h[k] == text) {
      found = k;
      break;
    }
  }
  for (int k = found; k > 0; --k) h[k] = h[k - 1];
  h[0] = text;
}

const char* ExportFileFilter(bool touchstone) {
  return touchstone ? "All Files (*.*)|*.*|spara_files(*.s?p)|*.s?p|" : "All Files (*.*)|*.*|data_files(*.dat)|*.dat|";
}

std::string SaveExportFile(const std::filesystem::path& target, const std::function<std::string()>& makeText) {
  // A bare file name is checked against the current folder.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  if (!std::filesystem::is_directory(folder)) return "Path not found";
  std::string error;
  // makeText runs only here, after the folder check has passed.
  if (ReplaceFileAtomically(target, makeText(), &error)) return {};
  return error.empty() ? "Path/File access error" : error;
}

bool SaveExportThroughDialog(const State& s, const ExportChoice& c, const std::string& dialogTitle,
                             const std::string& folder, const std::function<std::string()>& comment) {
  FileDialogRequest r;
  r.title = dialogTitle;
  r.initialDir = folder;
  r.filter = ExportFileFilter(c.layout == ExportLayout::Touchstone);
  r.filterIndex = 2;
  const std::optional<std::string> name = Messages().SaveFileName(r);
  // A cancelled dialog writes nothing and shows no message.
  if (!name) return false;
  const std::string error =
      SaveExportFile(*name, [&] { return ExportFileText(s, c, comment(), TodayText(), NowTimeText()); });
  if (error.empty()) return true;
  MsgBox(error, MsgButtons::OK, MsgStyle::Exclamation, "Save Measurements");
  return false;
}

}  // namespace qv
