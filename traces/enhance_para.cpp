#include "traces/enhance_para.h"

#include <QFormLayout>

#include "mainwindow/forms.h"

namespace qv {

EnhancePara::EnhancePara(Forms& forms) : Window("Enhancement Set Up"), forms_(forms) {
  InputSmoothing = new TextBox(this);
  InputAverages = new TextBox(this);
  SmoothAper = new TextBox(this);
  SmoothAper->setReadOnly(true);
  std::vector<std::string> levels;
  for (int l = 0; l >= -20; --l) levels.push_back(std::to_string(l));
  ListLevel = new ComboBox(this, levels);
  ListRefPlaneInput = new ComboBox(this, {"cm", "mm", "ns", "ps"});
  TimeInput = new TextBox(this);
  Check3 = new CheckBox("Convert to System Zo", this);
  Check4 = new CheckBox("External Zo match", this);
  Text1 = new TextBox(this);
  Label4 = new Label("", this);
  auto* form = new QFormLayout(this);
  form->addRow(Label4);
  form->addRow("Averages", InputAverages);
  form->addRow("Smoothing (%)", InputSmoothing);
  form->addRow("Aperture (points)", SmoothAper);
  form->addRow("Port 1 Level (dBm)", ListLevel);
  form->addRow("Reference Plane", TimeInput);
  form->addRow("Units", ListRefPlaneInput);
  form->addRow("System Zo", Text1);
  form->addRow(Check3);
  form->addRow(Check4);
}

}  // namespace qv
