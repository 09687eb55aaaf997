/*
 * Two tool windows that edit the shared settings in place. Colours keeps seven preview boxes,
 * seven colour settings and seven captions in one fixed order, so box n, ColourOf(n) and caption
 * n-1 name the same colour. A box click runs the colour dialog, writes the pick into the box and
 * the setting, then redraws the graphs. LabelGraphics keeps a five-entry, newest-first label
 * history in the settings, moves the entered text to its front on Add, and builds the preview from
 * that text plus optional status panels and date. Both windows fill their controls before wiring
 * the click handlers, and Exit only hides them.
 */
#include "graph/colour_windows.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/default_colours.h"
#include "link/state.h"
#include "platform/canvas.h"
#include "platform/date_time.h"
#include "platform/messages.h"
#include "platform/window_placement.h"

namespace qv {

ColourBox::ColourBox(QWidget* parent, const std::string& tooltip) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setMinimumSize(40, 20);
  // Without auto-fill the frame would not paint its palette's Window colour, and SetBackColor
  // would show nothing.
  setAutoFillBackground(true);
  setToolTip(Latin1(tooltip));
}

// colour_ keeps the value that was set, so BackColor returns exactly what the caller passed rather
// than a colour read back from the palette.
void ColourBox::SetBackColor(std::int32_t rgb) {
  colour_ = rgb;
  QPalette p = palette();
  p.setColor(QPalette::Window, Canvas::ToQColor(rgb));
  setPalette(p);
  update();
}

void ColourBox::mousePressEvent(QMouseEvent* e) {
  // Acts only on the left button, and only once a Click handler has been assigned.
  if (e->button() == Qt::LeftButton && Click) Click();
}

// ---------------------------------------------------------------------------

Colours::Colours(Forms& forms) : Window("Set Main Display Colours"), forms_(forms) {
  auto* v = new QVBoxLayout(this);
  Frame1 = new Frame("Click on preview boxes to set colours", this);
  auto* grid = new QGridLayout(Frame1);
  // The captions, boxes and labels are parallel arrays. Their order must match Box and ColourOf,
  // because the loop gives row i to box number i+1.
  const char* captions[7] = {"Background", "Grid lines", "Data trace / mkr readout", "Memory trace",
                             "General text", "Outlines",   "Limit lines"};
  ColourBox** boxes[7] = {&Picture1, &Picture2, &Picture3, &Picture4, &Picture5, &Picture6, &Picture7};
  Label** labels[7] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7};
  for (int i = 0; i < 7; ++i) {
    *boxes[i] = new ColourBox(Frame1, "Click here to set colour");
    *labels[i] = new Label(captions[i], Frame1);
    grid->addWidget(*boxes[i], i, 0);
    grid->addWidget(*labels[i], i, 1);
    (*boxes[i])->Click = [this, i] { Picture_Click(i + 1); };
  }
  v->addWidget(Frame1);
  Check1 = new CheckBox("Print using default colours", this, "Uncheck to print using current colours");
  Command1 = new CommandButton("Set defaults", this, "Reset colours to default settings");
  Command2 = new CommandButton("Exit", this, "Close and exit");
  for (QWidget* w : std::initializer_list<QWidget*>{Check1, Command1, Command2}) v->addWidget(w);
  // Runs before Check1->Click is wired, so setting the checkbox while loading does not write the
  // flag back into the settings.
  Form_Load();
  Check1->Click = [this] { Check1_Click(); };
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
}

// n must be 1..7. Box 1 is Picture1 and box 7 is Picture7, and the index is not checked.
ColourBox* Colours::Box(int n) const {
  ColourBox* const boxes[7] = {Picture1, Picture2, Picture3, Picture4, Picture5, Picture6, Picture7};
  return boxes[n - 1];
}

// Returns a reference into the settings, so assigning through it changes the stored colour itself.
// The order is the same as in Box.
std::int32_t& Colours::ColourOf(int n) {
  Settings& s = forms_.state.settings;
  std::int32_t* const colours[7] = {&s.ColourBackground,  &s.ColourGrid, &s.ColourDataTrace, &s.ColourMemoryTrace,
                                    &s.ColourText,        &s.ColourOutline, &s.ColourLimit};
  return *colours[n - 1];
}

void Colours::Form_Load() {
  for (int n = 1; n <= 7; ++n) Box(n)->SetBackColor(ColourOf(n));
  // The checkbox shows 1 exactly when PrintDefaultColours is set.
  Check1->SetValue(IsSet(forms_.state.settings.PrintDefaultColours) ? 1 : 0);
}

// The dialog opens on the last pick, or on 0 when PickedColour is negative, as it is after a
// cancel. Example: picking Rgb(1,2,3) stores 197121, and the next dialog starts there. Cancelling
// then stores -1, and the dialog after that starts at 0.
std::int32_t Colours::PickColourViaHiddenForm() {
  Settings& s = forms_.state.settings;
  const std::optional<std::int32_t> c = Messages().ChooseColour(s.PickedColour < 0 ? 0 : s.PickedColour);
  s.PickedColour = c ? *c : -1;
  return s.PickedColour;
}

void Colours::Picture_Click(int n) {
  const std::int32_t c = PickColourViaHiddenForm();
  // -1 means the dialog was cancelled, so the box, the setting and the graphs all stay as they
  // were.
  if (c == -1) return;
  Box(n)->SetBackColor(c);
  ColourOf(n) = c;
  // The redraw comes after the setting is written, so the graphs are drawn with the new colour.
  forms_.frontend().RedrawGraphs(true);
}

void Colours::Command1_Click() {
  Settings& s = forms_.state.settings;
  // The factory colours; the printing choice stays as the user set it.
  const Flag printDefault = s.PrintDefaultColours;
  ApplyDefaultColours(s);
  // ApplyDefaultColours turns this flag on, so the value saved before the call is put back here.
  s.PrintDefaultColours = printDefault;
  // The boxes are refreshed from the settings just reset. The checkbox needs no refresh because
  // its flag is unchanged.
  for (int n = 1; n <= 7; ++n) Box(n)->SetBackColor(ColourOf(n));
  repaint();
  forms_.frontend().RedrawGraphs(true);
}

void Colours::Command2_Click() { hide(); }

void Colours::Check1_Click() { forms_.state.settings.PrintDefaultColours = ToFlag(Check1->Value() == 1); }

// ---------------------------------------------------------------------------

LabelGraphics::LabelGraphics(Forms& forms) : Window("Add Label"), forms_(forms) {
  auto* v = new QVBoxLayout(this);
  Label1 = new Label("Enter measurement label below", this);
  LabList = new ComboBox(this);
  LabList->setEditable(true);
  LabList->setToolTip("Label for printing & saving graphics");
  Label2 = new Label("Label options", this);
  Check1 = new CheckBox("Date", this, "Add today's date");
  Check2 = new CheckBox("Status", this, "Add instrument status");
  Check3 = new CheckBox("Show", this, "Enable label");
  Label3 = new Label("Preview", this);
  Text1 = new TextBox(this);
  Text1->setToolTip("Actual label to be used");
  Command1 = new CommandButton("Add", this, "Click to add text with options (see preview)");
  Command2 = new CommandButton("Exit", this);
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, LabList, Label2, Check1, Check2, Check3, Label3, Text1,
                                                    Command1, Command2})
    v->addWidget(w);
  // The preview is as wide as the label it shows, so the whole label can be
  // read before it is printed; no wider than the screen leaves room for, and
  // a window that grows past the screen's edge moves back onto it, so its
  // close box and buttons stay in reach.
  QObject::connect(Text1, &QLineEdit::textChanged, this, [this](const QString& text) {
    const QFontMetrics fm(Text1->font());
    // Four average character widths are added as padding. Example: text 3000 px wide, screen 1920
    // px, 40 px of frame and margins gives a minimum width of min(3000 + padding, 1880) = 1880.
    const int wanted = fm.horizontalAdvance(text) + 4 * fm.averageCharWidth();
    const QMargins margins = layout()->contentsMargins();
    const int around = frameGeometry().width() - width() + margins.left() + margins.right();
    Text1->setMinimumWidth(std::min(wanted, ScreenAreaOf(*this).width() - around));
    // A hidden window still records the new minimum width, which then takes effect when it is
    // shown.
    if (!isVisible()) return;
    // Applies the new minimum at once, so KeepOnScreen reads the window's grown geometry.
    layout()->activate();
    KeepOnScreen(*this);
  });
  Form_Load();
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
}

// Lists UserLabels[0..4] newest first and selects entry 0.
void LabelGraphics::FillList() {
  LabList->clear();
  for (int i = 0; i <= 4; ++i) LabList->AddItem(forms_.state.settings.UserLabels[i]);
  LabList->SetListIndex(0);
}

void LabelGraphics::Form_Load() {
  Check1->SetValue(0);
  Check2->SetValue(0);
  Check3->SetValue(0);
  // The history starts as five single blanks from the program's defaults;
  // the window shows whatever the history holds when it is first made.
  FillList();
}

// Move-to-front: the text is searched from the oldest entry down. If found at k, entries 0..k-1
// shift one place older. If not found, k stays 4, so the oldest entry drops out. Example: A B C D
// E with C gives C A B D E; with X it gives X A B C D. The comparison is exact and case-sensitive.
void LabelGraphics::Command1_Click() {
  auto& labels = forms_.state.settings.UserLabels;
  const std::string t = LabList->Text();
  int k = 4;
  for (int i = 4; i >= 0; --i) {
    if (labels[i] == t) {
      k = i;
      break;
    }
  }
  for (int j = k; j >= 1; --j) labels[j] = labels[j - 1];
  labels[0] = t;
  FillList();

  std::string label = labels[0];
  const bool status = Check2->Value() == 1, date = Check1->Value() == 1;
  if (status) {
    PanelStatusBar& bar = *forms_.form1().StatusBar1;
    // Status panels 3, 4 and 5, joined by two spaces, open the bracket.
    label += "  (" + bar.Panel(3) + "  " + bar.Panel(4) + "  " + bar.Panel(5);
  }
  if (date) {
    // The date follows the status after two spaces, or opens the bracket itself when there is no
    // status.
    label += (status ? "  " : "  (") + TodayText();
  }
  // Example: "DUT A  (S11 Cal  P1 Level: 0dBm  Temp 25 degC  " followed by today's text and ")".
  if (status || date) label += ")";
  Text1->SetText(label);
}

void LabelGraphics::Command2_Click() { hide(); }

}  // namespace qv
