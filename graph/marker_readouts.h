#pragma once
// Single lines of the "MARKERS" panel at the right of the graph picture:
// three header lines, then blocks of four lines (title, frequency or time,
// value, empty) numbered from 0. Each line is centred in the panel column, in
// a font scaled to the screen; the font size is restored afterwards.

#include <cstdint>
#include <string>

#include "link/state.h"
#include "platform/canvas.h"

namespace qv {

class Forms;

// Title line of block `block`, in the background colour for mode 1, else in
// the text colour (which stays set).
void PrintMarkerReadoutLine(Forms& forms, Canvas& dc, std::int16_t block, const std::string& text,
                            std::int16_t mode);
// `text` and " MHz" (timeFlag 0) or " ns", in the current foreground colour.
void PrintMarkerFreqLine(Forms& forms, Canvas& dc, std::int16_t block, const std::string& text,
                         Flag timeFlag);
// polar != 0: first ",  " second " j"; polar 0: first, a blank, units. In the
// current foreground colour.
void PrintMarkerImpedanceLine(Forms& forms, Canvas& dc, std::int16_t block, const std::string& first,
                              const std::string& second, const std::string& units, Flag polar);
// The three header lines in the text colour; the foreground colour is
// restored afterwards.
void PrintPanelLines(Forms& forms, Canvas& dc, const std::string& header1, const std::string& header2,
                     const std::string& header3);

}  // namespace qv
