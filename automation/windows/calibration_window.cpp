/*
 * Builds the calibration window's controls, lays them out, and connects them to the shared
 * CalibrationWindowModel, which holds every value shown. Typed text and list picks are written
 * into the model's plan as they change. Unit, type, Apply, standard and Apply Cal clicks go
 * through Act, which runs the model action and then calls Refresh to copy the model back into the
 * controls. Refresh sets refreshing_ while it updates controls, and the entry and option handlers
 * check that flag so they do not write those updates back. The constructor also installs the
 * model's progress, redraw, isolation-method and one-kit-prompt callbacks.
 */
#include "automation/windows/calibration_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>

#include "automation/windows/one_kit_prompts.h"
#include "automation/windows/window_host.h"
#include "calibration/calibration_window_layout.h"
#include "calibration/iso_method.h"

namespace qv::lib {

namespace {

// Stacks the label above the control in a margin-free vertical box, so a grid cell holds the pair
// as one widget. Adding the control to the box's layout also moves it into the box.
QWidget* Above(Label* label, QWidget* control, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  label->setParent(box);
  l->addWidget(label);
  l->addWidget(control);
  return box;
}

}  // namespace

Calibration::Calibration(Context& context) : Window("Calibration"), model_(context.calibration) {
  Sweep_Range = new Frame("Set Sweep Frequency", this);
  Label1 = new Label("Start", Sweep_Range);
  Label2 = new Label("Stop", Sweep_Range);
  Label3 = new Label("Step", Sweep_Range);
  Text1 = new TextBox(Sweep_Range);
  Text2 = new TextBox(Sweep_Range);
  Text3 = new TextBox(Sweep_Range);
  Option1 = new OptionButton("MHz", Sweep_Range);
  Option2 = new OptionButton("kHz", Sweep_Range);
  Label4 = new Label("Sweep Points", Sweep_Range);
  PntsCombo = new ComboBox(Sweep_Range);
  Label6 = new Label("Level (dBm)", Sweep_Range);
  LvlCombo = new ComboBox(Sweep_Range);
  Command1 = new CommandButton("Apply", Sweep_Range, "Apply frequency and power plan selected");
  auto* sr = new QGridLayout(Sweep_Range);
  sr->addWidget(Above(Label1, Text1, Sweep_Range), 0, 0);
  sr->addWidget(Above(Label2, Text2, Sweep_Range), 0, 1);
  sr->addWidget(Above(Label3, Text3, Sweep_Range), 0, 2);
  sr->addWidget(Option1, 1, 0);
  sr->addWidget(Option2, 1, 1);
  sr->addWidget(Above(Label4, PntsCombo, Sweep_Range), 2, 0);
  sr->addWidget(Above(Label6, LvlCombo, Sweep_Range), 2, 1);
  // Bottom alignment lines Apply up with the two combo boxes beside it rather than with their
  // labels.
  sr->addWidget(Command1, 2, 2, Qt::AlignBottom);

  Frame3 = new Frame("Measurement", this);
  Option3 = new OptionButton("S11", Frame3, "Reflection calibration");
  Option4 = new OptionButton("S21", Frame3, "Frequency response calibration");
  Option6 = new OptionButton("S11 + S21", Frame3);
  Label8 = new Label("All", Frame3);
  Option5 = new OptionButton("Insertable DUT (2 cal kits)", Frame3, "Full 12 term calibration");
  Option7 = new OptionButton("Non-insertable DUT (1 cal kit)", Frame3);
  auto* f3 = new QVBoxLayout(Frame3);
  // The "All" label sits between S11 + S21 and the two full two-port types, acting as a heading
  // for those last two.
  for (QWidget* w : std::initializer_list<QWidget*>{Option3, Option4, Option6, Label8, Option5, Option7}) f3->addWidget(w);

  Frame1 = new Frame("Reflection", this);
  O_Cal = new CommandButton("Open", Frame1);
  S_Cal = new CommandButton("Short", Frame1, "Click to measure Short standard");
  M_Cal = new CommandButton("Load", Frame1, "Click to measure Load standard");
  auto* f1 = new QVBoxLayout(Frame1);
  for (QWidget* w : std::initializer_list<QWidget*>{O_Cal, S_Cal, M_Cal}) f1->addWidget(w);
  f1->addStretch();

  Frame2 = new Frame("Transmission", this);
  Thru_Cal = new CommandButton("Through", Frame2);
  Iso_Cal = new CommandButton("Isolation", Frame2);
  auto* f2 = new QVBoxLayout(Frame2);
  f2->addWidget(Thru_Cal);
  f2->addWidget(Iso_Cal);
  f2->addStretch();

  Frame4 = new Frame("Cal Kit Loaded", this);
  Label5 = new Label("Port 1 / Port 2", Frame4);
  Label7 = new Label("Port 2", Frame4);
  Text4 = new TextBox(Frame4);
  Text4->setToolTip("Port 1 calibration kit");
  Text5 = new TextBox(Frame4);
  Text5->setToolTip("Port 2 calibration kit");
  auto* f4 = new QHBoxLayout(Frame4);
  f4->addWidget(Above(Label5, Text4, Frame4));
  f4->addWidget(Above(Label7, Text5, Frame4));

  ProgressBar1 = new ProgressBar(this);
  ProgressBar1->setRange(0, 100);
  App_Cal = new CommandButton("Apply Cal", this, "Click to apply calibration");
  Cls_Cal = new CommandButton("Close Window", this, "Click to exit");

  LayOutCalibrationWindow(this,
                          {Sweep_Range, Frame3, Frame1, Frame2, Frame4, ProgressBar1, App_Cal, Cls_Cal});

  // The entries go to the model as they are typed or picked.
  Text1->Change = [this] { if (!refreshing_) model_.Plan().Text1 = Text1->Text(); };
  Text2->Change = [this] { if (!refreshing_) model_.Plan().Text2 = Text2->Text(); };
  Text3->Change = [this] { if (!refreshing_) model_.Plan().Text3 = Text3->Text(); };
  // Refresh clears and refills this combo and then sets its index, which can fire Click with
  // passing indices. The refreshing_ guard keeps those passing indices out of the model's plan.
  PntsCombo->Click = [this] { if (!refreshing_) model_.Plan().PntsCombo.ListIndex = PntsCombo->ListIndex(); };
  LvlCombo->Click = [this] { if (!refreshing_) model_.LvlCombo().ListIndex = LvlCombo->ListIndex(); };
  // Switching unit rewrites the plan text in the new unit, so this goes through Act and the
  // converted values appear at once.
  Option1->Click = [this] { if (!refreshing_) Act([this] { model_.SelectUnit(true); }); };
  Option2->Click = [this] { if (!refreshing_) Act([this] { model_.SelectUnit(false); }); };
  const std::pair<OptionButton*, WindowCalType> types[] = {{Option3, WindowCalType::S11},
                                                            {Option4, WindowCalType::S21},
                                                            {Option6, WindowCalType::S11S21},
                                                            {Option5, WindowCalType::Insertable},
                                                            {Option7, WindowCalType::NonInsertable}};
  // The lambda copies the structured binding into its own capture, because C++17 lambdas cannot
  // capture structured bindings directly.
  for (const auto& [option, type] : types)
    option->Click = [this, type = type] { if (!refreshing_) Act([this, type] { model_.SelectType(type); }); };
  // Apply and the standard buttons need no refreshing_ guard, because Refresh never clicks them.
  Command1->Click = [this] { Act([this] { model_.ApplyPlan(); }); };
  M_Cal->Click = [this] { Standard(WindowStandard::Load); };
  S_Cal->Click = [this] { Standard(WindowStandard::Short); };
  O_Cal->Click = [this] { Standard(WindowStandard::Open); };
  Iso_Cal->Click = [this] { Standard(WindowStandard::Isolation); };
  Thru_Cal->Click = [this] { Standard(WindowStandard::Through); };
  App_Cal->Click = [this] { Act([this] { model_.ApplyCal(); }); };
  // Close Window hides the window in the same way as the close box, so all entries and state are
  // kept.
  Cls_Cal->Click = [this] { hide(); };

  // The window shows the progress of plan loading and of the standards as
  // it happens; the model keeps whatever watcher was there before.
  // A member on the client's thread drives the model while the window is
  // hidden on the GUI thread: the window then shows it when it next opens.
  auto previous = model_.onProgress;
  // Any earlier watcher still gets every value first. Calls from another thread stop after that
  // and never touch widgets. repaint paints the bar immediately, so it moves during long work on
  // the GUI thread.
  model_.onProgress = [this, previous](int v) {
    if (previous) previous(v);
    if (thread() != QThread::currentThread()) return;
    ProgressBar1->SetValue(v);
    ProgressBar1->repaint();
  };
  // Redraws requested from another thread are dropped, and showEvent brings the controls up to
  // date when the window next opens.
  model_.onRedraw = [this] {
    if (thread() == QThread::currentThread()) Refresh();
  };
  // The dialog starts from the isolation method currently in the shared calibration data. These
  // handlers keep references to context, so context must outlive this window.
  model_.chooseIsolationMethod = [this, &context] {
    // The program's window, made afresh for each choice as there; it opens
    // just above the button that asked.
    IsoMethod method(context.state->shared.cal.IsolationMethod);
    method.SetAnchor(Iso_Cal);
    ShowLibraryModal(method);
  };
  // Isolation returns before prompt is used, so prompt and button are always set by the time the
  // code reaches SetAnchor. The model never asks for an isolation prompt, because the one-kit type
  // disables that standard.
  model_.promptOneKitStandard = [this, &context](WindowStandard which) {
    Window* prompt = nullptr;
    CommandButton* button = nullptr;
    switch (which) {
      case WindowStandard::Open: prompt = &ContextWindow<OpenCal>(context), button = O_Cal; break;
      case WindowStandard::Short: prompt = &ContextWindow<ShortCal>(context), button = S_Cal; break;
      case WindowStandard::Load: prompt = &ContextWindow<MatchCal>(context), button = M_Cal; break;
      case WindowStandard::Through: prompt = &ContextWindow<ThruCalForm>(context), button = Thru_Cal; break;
      case WindowStandard::Isolation: return;
    }
    prompt->SetAnchor(button);
    ShowLibraryModal(*prompt);
  };
  // This first Refresh fills the controls from the model before the window is shown for the first
  // time.
  Refresh();
}

// WindowCalType::None maps to nullptr, so no option matches it in Refresh. The final return covers
// values outside the listed cases.
OptionButton* Calibration::TypeOption(WindowCalType t) {
  switch (t) {
    case WindowCalType::S11: return Option3;
    case WindowCalType::S21: return Option4;
    case WindowCalType::S11S21: return Option6;
    case WindowCalType::Insertable: return Option5;
    case WindowCalType::NonInsertable: return Option7;
    case WindowCalType::None: return nullptr;
  }
  return nullptr;
}

void Calibration::Standard(WindowStandard which) {
  Act([this, which] { model_.MeasureStandard(which); });
}

void Calibration::Refresh() {
  refreshing_ = true;
  CalibrationWindowModel::PlanEntry& plan = model_.Plan();
  // The items are rebuilt only when the count differs. For example, a six-entry plan list over a
  // six-item combo keeps its items and only has its index set.
  if (PntsCombo->ListCount() != static_cast<int>(plan.PntsCombo.List.size())) {
    PntsCombo->clear();
    for (const std::string& s : plan.PntsCombo.List) PntsCombo->AddItem(s);
  }
  PntsCombo->SetListIndex(plan.PntsCombo.ListIndex);
  CalibrationWindowModel::ComboBox& levels = model_.LvlCombo();
  if (LvlCombo->ListCount() != static_cast<int>(levels.List.size())) {
    LvlCombo->clear();
    for (const std::string& s : levels.List) LvlCombo->AddItem(s);
  }
  LvlCombo->SetListIndex(levels.ListIndex);
  Text1->SetText(plan.Text1);
  Text2->SetText(plan.Text2);
  Text3->SetText(plan.Text3);
  (plan.MHz ? Option1 : Option2)->SetValue(true);
  const WindowCalType type = model_.Type();
  // Each of the five options is set explicitly, so a model type of None clears all of them.
  for (OptionButton* o : {Option3, Option4, Option6, Option5, Option7}) o->SetValue(o == TypeOption(type));
  const std::pair<CommandButton*, WindowStandard> buttons[] = {{M_Cal, WindowStandard::Load},
                                                               {S_Cal, WindowStandard::Short},
                                                               {O_Cal, WindowStandard::Open},
                                                               {Iso_Cal, WindowStandard::Isolation},
                                                               {Thru_Cal, WindowStandard::Through}};
  for (const auto& [button, which] : buttons) {
    // The caption marks a measured standard with a trailing " *", for example "Load *".
    button->setText(Latin1(model_.Caption(which)));
    button->setEnabled(model_.StandardEnabled(which));
  }
  Text4->SetText(model_.KitName(1));
  Text5->SetText(model_.KitName(2));
  // Only the two-kit Insertable type uses a second kit, so the Port 2 name box is enabled only for
  // that type.
  Text5->setEnabled(type == WindowCalType::Insertable);
  ProgressBar1->SetValue(model_.ProgressBar1().Value);
  refreshing_ = false;
}

// The members change the plan, level and done flags while the window is
// hidden: it opens showing them as they are now.
void Calibration::showEvent(QShowEvent* e) {
  // Refreshing before the base handler runs means the window appears already showing the model's
  // current values.
  Refresh();
  Window::showEvent(e);
}

// The close box only hides the window, which keeps its state.
void Calibration::closeEvent(QCloseEvent* e) {
  // Ignoring the event keeps the window from closing, so hide leaves it and its state ready to be
  // shown again.
  e->ignore();
  hide();
}

}  // namespace qv::lib
