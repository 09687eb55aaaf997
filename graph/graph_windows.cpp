#include "graph/graph_windows.h"

#include "forms/forms.h"
#include "graph/graph_records.h"
#include "link/state.h"
#include "platform/legacy_format.h"
#include "traces/enhance_para.h"

namespace qv {

void SaveMarkerPositions(Forms& forms) {
  Graph& gr = forms.graph();
  // A graph marker never placed (point 0) has no position to give; the
  // table keeps the one it holds.
  for (int n = 1; n <= 4; ++n) {
    const std::int16_t p = gr.GraphMarkers(0, n - 1).Point;
    if (p > 0) forms.state.display.Markers[n].Point = p;
  }
}

void SetMeasuringCaption(Forms& forms) {
  const Display& d = forms.state.display;
  const std::string caption =
      "Ch" + Str(d.ActiveChannel) + ", measuring " + d.Channels[d.ActiveChannel].Param;
  forms.enhancePara().Label4->SetCaption(caption);
  forms.markersSet().Label2->SetCaption(caption);
}

}  // namespace qv
