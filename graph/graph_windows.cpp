#include "graph/graph_windows.h"

#include <QVBoxLayout>

#include "mainwindow/forms.h"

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

}  // namespace qv
