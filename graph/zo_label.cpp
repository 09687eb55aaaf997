/*
 * Builds the bracketed system-impedance label and prints it at the top right of the graph picture.
 * PlotBox is reset to the whole picture first, and the text position is derived from it.
 */
#include "graph/zo_label.h"

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/graph_records.h"
#include "platform/canvas.h"
#include "platform/legacy_format.h"

namespace qv {

std::string ZoLabelText(float systemZ0) {
  // Rounded to whole ohms first, then written as a number (with its blank).
  return "[Zo=" + Str(Val(FormatSingle(systemZ0, "##0"))) + "]";
}

void PrintZoLabel(Forms& forms, Canvas& dc) {
  PictureBox& pic = *forms.form1().PicGraph;
  BoxRec& box = forms.graph().PlotBox;
  box = {0, 0, pic.ScaleWidth(), pic.ScaleHeight()};
  const std::string text = ZoLabelText(forms.state.settings.SystemZ0);
  // The left edge sits 1.1 text widths in from the right edge, leaving a tenth of a width as
  // margin: a 400-wide box and a 60-wide text give x = 400 - 66 = 334.
  const double x = box.Left + (box.Right - box.Left) - 1.1 * dc.TextWidth(text);
  const double y = box.Top + 0.1 * dc.TextHeight(text);
  dc.pen.ForeColor = forms.state.settings.ColourText;
  dc.Print(x, y, text);
}

}  // namespace qv
