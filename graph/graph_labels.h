#pragma once
// The small texts and symbols around a graph box: reference arrow and
// triangle, scale and reference labels, title, x-axis start and stop, and the
// user's label at the top of the picture. Draw mode 1 paints in the
// background colour (erasing the same label); any other mode in the text
// colour. Polar flags count as true only when -1.

#include <cstdint>
#include <string>

#include "link/state.h"
#include "platform/canvas.h"

namespace qv {

class Forms;

// Triangle in front of the reference label and the arrow at the reference
// graticule line (0..8 from the top) left of the box.
void DrawRefPositionArrow(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode,
                          std::int16_t refPos);
// Above the top right corner.
void PrintScaleLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode,
                     const std::string& text);
// Above the top left corner, after the triangle.
void PrintRefLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, const std::string& text);
void PrintGraphTitle(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, Flag polar,
                     const std::string& text);
// At the top of the picture; placed from PlotBox as the last drawing left it.
void PrintUserLabel(Forms& forms, Canvas& dc, std::int16_t mode, const std::string& text);
// Under the bottom left and bottom right corners.
void PrintStartLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, Flag polar,
                     const std::string& text);
void PrintStopLabel(Forms& forms, Canvas& dc, std::int16_t graph, std::int16_t mode, Flag polar,
                    const std::string& text);

}  // namespace qv
