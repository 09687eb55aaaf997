#pragma once
// One port's kit frame (name, sex, offset, load box, open capacitances), the
// same in the program's cal-kit window and in the automation library's; only
// the name and load boxes' tips differ between the two. Both windows also
// show a port's kit in the frame and take typed values back the same way.

#include <QFormLayout>
#include <QHBoxLayout>
#include <QString>
#include <QVBoxLayout>
#include <array>
#include <string>

#include "calibration/kit_files.h"
#include "link/state.h"
#include "platform/controls.h"

namespace qv {

// The window's own members, so that the frame can create them and the
// routines below can reach them.
struct KitPortBoxes {
  TextBox*& name;
  OptionButton*& male;
  OptionButton*& female;
  TextBox*& offset;
  TextBox*& c0;
  TextBox*& c1;
  TextBox*& c2;
  TextBox*& c3;
  CheckBox*& load;

  std::array<TextBox*, 4> c() const { return {c0, c1, c2, c3}; }
};

// One port's fields of the kit, which keeps each port in fields of its own.
struct KitPortFields {
  std::string& name;
  Flag& male;
  float& offset;
  float& delay;
  std::array<double*, 4> c;  // open C0..C3
};

inline KitPortFields KitPortOf(CalKit& k, int port) {
  if (port == 1)
    return {k.Kit1Name,
            k.Kit1Male,
            k.Kit1Offset,
            k.Kit1OffsetDelay,
            {&k.Kit1OpenC0, &k.Kit1OpenC1, &k.Kit1OpenC2, &k.Kit1OpenC3}};
  return {k.Kit2Name,
          k.Kit2Male,
          k.Kit2Offset,
          k.Kit2OffsetDelay,
          {&k.Kit2OpenC0, &k.Kit2OpenC1, &k.Kit2OpenC2, &k.Kit2OpenC3}};
}

inline void ShowKitPort(const KitPortBoxes& b, const KitPortFields& f) {
  b.name->SetText(f.name);
  (IsSet(f.male) ? b.male : b.female)->SetValue(true);
  b.offset->SetText(KitOffsetText(f.offset));
  for (int i = 0; i < 4; ++i) b.c()[i]->SetText(KitCoefficientText(*f.c[i]));
}

// Typed values take effect only when they fit the kit's fields; a value
// that does not leaves the field as it was.
inline void ReadKitPort(const KitPortBoxes& b, const KitPortFields& f) {
  f.name = b.name->Text();
  if (const std::optional<KitOffset> k = KitOffsetFromText(b.offset->Text()))
    f.offset = k->Offset, f.delay = k->Delay;
  f.male = ToFlag(b.male->Value());
  for (int i = 0; i < 4; ++i)
    if (const std::optional<double> v = KitCoefficientFromText(b.c()[i]->Text())) *f.c[i] = *v;
}

// nameTip may be null (no tip).
inline Frame* KitPortFrame(QWidget* parent, const char* title, const KitPortBoxes& b, const char* nameTip,
                           const char* loadTip) {
  auto* f = new Frame(title, parent);
  auto* v = new QVBoxLayout(f);
  auto* top = new QFormLayout;
  b.name = new TextBox(f);
  if (nameTip) b.name->setToolTip(nameTip);
  top->addRow("Kit name", b.name);
  v->addLayout(top);

  auto* params = new Frame("Kit parameters", f);
  auto* pl = new QFormLayout(params);
  b.male = new OptionButton("Male", params, "Check if connector sex of Standard is male");
  b.female = new OptionButton("Female", params, "Check if connector sex of Standard is female");
  pl->addRow(b.male, b.female);
  b.offset = new TextBox(params);
  b.offset->setToolTip("Reference plane offset of open and short circuit Standards");
  pl->addRow("Offset (mm)", b.offset);
  b.load = new CheckBox("Load data available", params, loadTip);
  pl->addRow(b.load);
  v->addWidget(params);

  auto* caps = new Frame("Capacitance coefficients (xE-xx format)", f);
  auto* cl = new QFormLayout(caps);
  TextBox** c[] = {&b.c0, &b.c1, &b.c2, &b.c3};
  for (int i = 0; i < 4; ++i) {
    *c[i] = new TextBox(caps);
    (*c[i])->setToolTip("Open circuit capacitance coefficient");
    cl->addRow(QString("C%1").arg(i), *c[i]);
  }
  v->addWidget(caps);
  return f;
}

// The button row under the two frames; only the editor button's tip differs
// between the two windows (empty: none).
struct KitWindowButtons {
  CommandButton*& loadP1;
  CommandButton*& loadP2;
  CommandButton*& editor;
  CommandButton*& apply;
  CommandButton*& exit;
};

inline QHBoxLayout* KitButtonRow(QWidget* parent, const KitWindowButtons& b, const std::string& editorTip) {
  auto* row = new QHBoxLayout;
  b.loadP1 = new CommandButton("Load P1 Kit", parent, "Click to load port 1 kit from disk");
  b.loadP2 = new CommandButton("Load P2 Kit", parent, "Click to load port 2 kit from disk");
  b.editor = new CommandButton("Cal Kit Editor", parent, editorTip);
  b.apply = new CommandButton("Apply", parent, "Click to apply selected kits");
  b.exit = new CommandButton("Exit", parent, "Click to exit");
  for (CommandButton* c : {b.loadP1, b.loadP2, b.editor, b.apply, b.exit}) row->addWidget(c);
  return row;
}

}  // namespace qv
