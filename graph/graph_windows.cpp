#include "graph/graph_windows.h"

#include <QVBoxLayout>

#include "link/state.h"
#include "mainwindow/forms.h"
#include "platform/legacy_format.h"
#include "traces/enhance_para.h"

namespace qv {

Colours::Colours(Forms& forms) : Window("Set Main Display Colours"), forms_(forms) {}

LabelGraphics::LabelGraphics(Forms& forms) : Window("Add Label"), forms_(forms) {
  auto* v = new QVBoxLayout(this);
  v->addWidget(new Label("Enter measurement label below", this));
  LabList = new ComboBox(this);
  Text1 = new TextBox(this);
  Check1 = new CheckBox("Add today's date", this);
  Check2 = new CheckBox("Add instrument status", this);
  Check3 = new CheckBox("Enable label", this);
  for (QWidget* w : std::initializer_list<QWidget*>{LabList, Text1, Check1, Check2, Check3}) v->addWidget(w);
}

MarkersSet::MarkersSet(Forms& forms) : Window("Markers Set Up"), forms_(forms) {
  auto* v = new QVBoxLayout(this);
  Label2 = new Label("", this);
  v->addWidget(Label2);
}

// The graph keeps no marker positions of its own yet: the marker table is
// what the graph shows, so there is nothing to copy.
void SaveMarkerPositions(Forms&) {}

void SetMeasuringCaption(Forms& forms) {
  const Display& d = forms.state.display;
  const std::string caption =
      "Ch" + Str(d.ActiveChannel) + ", measuring " + d.Channels[d.ActiveChannel].Param;
  forms.enhancePara().Label4->SetCaption(caption);
  forms.markersSet().Label2->SetCaption(caption);
}

}  // namespace qv
