/*
 * Builds the four notice windows. The ROM-loading window stacks a drive icon, a caption and a
 * progress bar; each of the other three puts one caption inside a frame.
 */
#include "forms/notices.h"

#include <QStyle>
#include <QVBoxLayout>

namespace qv {

namespace {
// Makes a frame with its own layout and creates the label inside it. The label is handed back
// through the reference and the frame is returned. It also installs a new layout on w, so it is
// called once per window.
template <typename L>
Frame* FramedLabel(QWidget* w, L*& label, const char* text) {
  auto* f = new Frame("", w);
  auto* fl = new QVBoxLayout(f);
  label = new L(text, f);
  fl->addWidget(label);
  auto* v = new QVBoxLayout(w);
  v->addWidget(f);
  return f;
}
}  // namespace

EEPROMdata::EEPROMdata() : Window("Initialising") {
  auto* v = new QVBoxLayout(this);
  Image1 = new QLabel(this);
  Image1->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
  LoadEEPROM = new Label("Loading Data from ROM", this);
  ProgressBar1 = new ProgressBar(this);
  v->addWidget(Image1);
  v->addWidget(LoadEEPROM);
  v->addWidget(ProgressBar1);
}

Updating::Updating() : Window("Enhancement Update") { Frame1 = FramedLabel(this, Label1, "Updating at end of sweep"); }

SweepStopping::SweepStopping() : Window("Stop Measurement") {
  Frame1 = FramedLabel(this, Label1, "Stopping the current sweep - please wait");
}

ShuttingDown::ShuttingDown() : Window("Closing") { Frame1 = FramedLabel(this, Label2, "Shutting Down. Please Wait."); }

}  // namespace qv
