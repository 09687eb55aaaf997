#pragma once
// Peak and minimum searches of the markers window on the active channel's
// trace, with the band-edge markers of a magnitude trace.

namespace qv {

class Forms;

// Both end with a full redraw that puts the graph markers on the points
// found; a search that cannot run (no active channel, no active marker, a
// zero extreme of a linear trace) stops without a redraw.
void PeakSearch(Forms& forms);
void MinSearch(Forms& forms);

}  // namespace qv
