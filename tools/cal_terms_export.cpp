/*
 * Turns the calibration's error terms into text and saves it to a file the user picks.
 * CalTermsText writes key lines, then one CRLF-ended row per plan point with the real and
 * imaginary parts of six forward and six reverse terms. ExportCalTerms asks for confirmation,
 * checks that points exist, asks for a file name and writes the text. Declining or having no
 * points returns true; a cancelled dialog or a failed write returns false.
 */
#include "tools/cal_terms_export.h"

#include <algorithm>

#include "link/state.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {
constexpr const char* kDefaultTitle = "Quorview2";
}  // namespace

std::string CalTermsText(const State& s) {
  const ErrorTerms& t = s.cal.Terms;
  const std::string nl = "\r\n";
  std::string out;
  out += "Key: Real and imaginary components, terms marked ' are reverse terms" + nl;
  out += "ED = Forward directivity " + nl;
  out += "ERT = Forward reflection tracking" + nl;
  out += "ES = Forward source match" + nl;
  out += "EX = Forward isolation" + nl;
  out += "ETT = Forward transmission tracking" + nl;
  out += "EL = Forward load match" + nl;
  out += "EDr EDi   ERTr  ERTi  ESr  ESi  EXr  EXi  ETTr  ETTi  ELr  ELi EDr' EDi'   ERTr'  ERTi'  ESr'  ESi'  "
         "EXr'  EXi'  ETTr'  ETTi'  ELr'  ELi'" +
         nl;
  // Rows follow the head line's columns: the forward ED, ERT, ES, EX, ETT and EL pairs, then the
  // same six reverse pairs.
  const PointArray* pairs[12][2] = {
      {&t.EDFRe, &t.EDFIm}, {&t.ERFRe, &t.ERFIm}, {&t.ESFRe, &t.ESFIm}, {&t.EXFRe, &t.EXFIm},
      {&t.ETFRe, &t.ETFIm}, {&t.ELFRe, &t.ELFIm}, {&t.EDRRe, &t.EDRIm}, {&t.ERRRe, &t.ERRIm},
      {&t.ESRRe, &t.ESRIm}, {&t.EXRRe, &t.EXRIm}, {&t.ETRRe, &t.ETRIm}, {&t.ELRRe, &t.ELRIm}};
  // Points are read from index 1 and clamped to kMaxPoints. For example, NumPoints 201 gives rows
  // i = 1 to 201.
  const int points = std::min<int>(s.settings.NumPoints, kMaxPoints);
  for (int i = 1; i <= points; ++i) {
    PrintLine line;
    for (int k = 0; k < 12; ++k) {
      line.Number((*pairs[k][0])[i]).Number((*pairs[k][1])[i]);
      // Zones go only between pairs, so each row has eleven separators and none trailing.
      if (k < 11) line.Zone();
    }
    out += line.str() + nl;
  }
  return out;
}

bool ExportCalTerms(const State& s) {
  if (MsgBox("This will save a copy of the current calibration terms to your hard disk. Continue?",
             MsgButtons::YesNo, MsgStyle::None, kDefaultTitle) != MsgResult::Yes)
    return true;
  // Zero points means no calibration, and true keeps the caller in its window.
  if (s.settings.NumPoints < 1) {
    MsgBox("No calibration!", MsgButtons::OK, MsgStyle::None, kDefaultTitle);
    return true;
  }
  FileDialogRequest r;
  r.filter = "All Files (*.*)|*.*|data_files(*.dat)|*.dat|";
  r.filterIndex = 2;
  r.initialDir = ProgramFolder().string();
  const std::optional<std::string> name = Messages().SaveFileName(r);
  if (!name || name->empty()) return false;
  std::string error;
  // On failure the message the write puts in error is shown, and false is returned.
  if (!ReplaceFileAtomically(*name, CalTermsText(s), &error)) {
    MsgBox(error, MsgButtons::OK, MsgStyle::Exclamation, "Save Cal terms");
    return false;
  }
  return true;
}

}  // namespace qv
