/*
 * Shows three method panels, each with a drawing, a cable note and a select button, and writes the
 * chosen isolation method into the caller's variable before hiding. The constructor resets that
 * variable to 0 through Form_Load, so a window closed without a click leaves the basic method. The
 * buttons write 1, 2 and 0 in panel order.
 */
#include "calibration/iso_method.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qv {

namespace {
// Builds one captioned panel and returns its drawing label and button through the reference
// parameters, so the caller's members are set before the Click handlers are attached below.
Frame* MethodFrame(QWidget* parent, const char* caption, const char* drawing, Label*& picture,
                   CommandButton*& button) {
  auto* f = new Frame(caption, parent);
  picture = new Label(drawing, f);
  picture->setWordWrap(true);
  button = new CommandButton("Click to select this method", f);
  auto* l = new QVBoxLayout(f);
  l->addWidget(picture);
  l->addWidget(new Label("Note: connecting cables not shown", f));
  l->addWidget(button);
  return f;
}
}  // namespace

IsoMethod::IsoMethod(std::int16_t& isolationMethod)
    : Window("Isolation Calibration (optional step)"), isolationMethod_(isolationMethod) {
  Frame1 = new Frame("Select method", this);
  Frame2 = MethodFrame(Frame1, "Single step, optimum",
                       "Port 1: DUT, terminated\nPort 2: identical DUT, terminated", Picture1, Command1);
  Frame3 = MethodFrame(Frame1, "Two step non-optimum",
                       "Step 1: DUT on port 1, termination on port 2\n"
                       "Step 2: termination on port 1, DUT on port 2",
                       Picture2, Command2);
  Frame4 = MethodFrame(Frame1, "Single step, basic (part of load calibration)",
                       "Port 1: termination\nPort 2: termination", Picture3, Command4);
  auto* h = new QHBoxLayout(Frame1);
  h->addWidget(Frame2);
  h->addWidget(Frame3);
  h->addWidget(Frame4);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Frame1);
  // Command4 maps to 0, the same value Form_Load sets, so choosing the basic panel and closing the
  // window agree.
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  Form_Load();
}

void IsoMethod::Form_Load() { isolationMethod_ = 0; }

void IsoMethod::Choose(int method) {
  // The click handlers only ever pass 0, 1 or 2, so the narrowing keeps the value.
  isolationMethod_ = static_cast<std::int16_t>(method);
  hide();
}

void IsoMethod::Command1_Click() { Choose(1); }
void IsoMethod::Command2_Click() { Choose(2); }
void IsoMethod::Command4_Click() { Choose(0); }

}  // namespace qv
