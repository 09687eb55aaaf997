#pragma once
// The text of a saved measurement: a Touchstone file (magnitude and angle
// with a four-line header) or a header-less data file (dB/angle,
// magnitude/angle or real/imaginary). Other RF tools read these files, so
// every column and blank is fixed.

#include <array>
#include <filesystem>
#include <functional>
#include <string>

#include "link/state.h"

namespace qv {

enum class ExportLayout { Touchstone, MagPhase, RealImag, LogMagPhase };

struct ExportChoice {
  ExportLayout layout = ExportLayout::Touchstone;
  bool s11 = true, s21 = false, s12 = false, s22 = false;
  bool applyMemoryMath = false;  // the window's "Apply Memory Math" box
  // The Touchstone option line; empty: "# MHZ S MA R " and the system
  // impedance. The automation library writes its fixed line here.
  std::string optionLine;
  // The magnitude below which the dB form shows the floor (1e-11: -220 dB).
  double logMagFloor = 1e-11;
};

// The point's value after the display's memory math. Only in display mode
// "Memory+" with the box ticked; the last channel showing the parameter with
// a stored memory decides.
void ApplyMemoryMath(const State& s, bool ticked, const std::string& param, int point, double re,
                     double im, double& reOut, double& imOut);

// The four header lines of a Touchstone file, each ending CR LF; the option
// line as in ExportChoice::optionLine.
std::string TouchstoneHeader(const State& s, const std::string& comment, const std::string& date,
                             const std::string& time, const std::string& optionLine = {});

// One data line (point 1..NumPoints), ending with a blank and CR LF.
std::string ExportDataLine(const State& s, const ExportChoice& c, int point);

// The whole file: the header (Touchstone only) and one line per point.
std::string ExportFileText(const State& s, const ExportChoice& c, const std::string& comment,
                           const std::string& date, const std::string& time);

// Five comments, index 0 newest. Entering a text already held moves it to the
// top instead of keeping a second copy; a new text drops the oldest.
using CommentHistory = std::array<std::string, 5>;
void PushComment(CommentHistory& h, const std::string& text);

// The save dialog's filter: Touchstone files or data files after "All Files".
const char* ExportFileFilter(bool touchstone);

// Writes the text `makeText` returns to `target`, whole or not at all (an
// earlier file stays as it was when the write fails). Returns "" once
// written, else the message to show: "Path not found" when the folder does
// not exist (then `makeText` is not called, so a comment it would record does
// not count), the write's own error, or "Path/File access error".
std::string SaveExportFile(const std::filesystem::path& target, const std::function<std::string()>& makeText);

// The Save button of the save-measurement windows: the save dialog (its
// title, opening in `folder`), then the file as SaveExportFile writes it,
// `comment` giving its comment. A failure is shown. Returns whether the file
// was written; the window closes otherwise.
bool SaveExportThroughDialog(const State& s, const ExportChoice& c, const std::string& dialogTitle,
                             const std::string& folder, const std::function<std::string()>& comment);

}  // namespace qv
