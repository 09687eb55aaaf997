#pragma once
// The system-impedance label at the top right of the graph picture, shown
// while the conversion to another system impedance is on.

#include <string>

namespace qv {

class Canvas;
class Forms;

// "[Zo= 50]" for 50 ohms.
std::string ZoLabelText(float systemZ0);
// Prints the label in the text colour; leaves PlotBox holding the whole
// drawing area.
void PrintZoLabel(Forms& forms, Canvas& dc);

}  // namespace qv
