/*
 * Writes the factory values into the seven display colour settings and turns printing with default
 * colours on.
 */
#include "graph/default_colours.h"

#include "link/state.h"

namespace qv {

void ApplyDefaultColours(Settings& set) {
  set.ColourBackground = Rgb(255, 255, 255);
  set.ColourGrid = Rgb(128, 128, 128);
  set.ColourDataTrace = Rgb(0, 0, 128);
  set.ColourMemoryTrace = Rgb(128, 128, 0);
  set.ColourText = Rgb(0, 0, 0);
  set.ColourOutline = Rgb(0, 0, 0);
  set.ColourLimit = Rgb(128, 0, 0);
  set.PrintDefaultColours = kTrue;
}

}  // namespace qv
