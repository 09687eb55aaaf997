/*
 * Builds the "Save Measurements" window: S-parameter check boxes, four format options, a comment
 * box and Save/Exit buttons, placed by LayOutSaveMeas. Form_Load selects Touchstone and S11 and
 * fills the comment history with blanks. Save turns the controls into an ExportChoice and passes
 * it to SaveExportThroughDialog with the root folder and a callback that supplies the comment. A
 * save that is cancelled or fails hides the window.
 */
#include "automation/windows/save_measurement_window.h"

#include <QVBoxLayout>
#include <string>

#include "platform/data_folder.h"
#include "traces/save_meas_layout.h"

namespace qv::lib {

namespace {
constexpr const char* kTitle = "Save Measurements";
constexpr const char* kOptionLine = "# MHZ S MA R 50";
// 20·log10(1e-10) is -200, so a zero magnitude is written as -200 dB.
constexpr double kLogMagFloor = 1e-10;  // the library's dB values stop at -200 dB
}  // namespace

SaveMeas::SaveMeas(Context& context) : Window(kTitle), context_(context) {
  auto* select = new Frame("Select", this);
  Check1 = new CheckBox("S11", select);
  Check2 = new CheckBox("S21", select);
  Check3 = new CheckBox("S12", select);
  Check4 = new CheckBox("S22", select);
  auto* sv = new QVBoxLayout(select);
  for (QWidget* w : {static_cast<QWidget*>(Check1), static_cast<QWidget*>(Check2),
                     static_cast<QWidget*>(Check3), static_cast<QWidget*>(Check4)})
    sv->addWidget(w);

  auto* format = new Frame("Format", this);
  Option3 = new OptionButton("Touchstone", format);
  Option4 = new OptionButton("LogMag+Phase", format);
  Option1 = new OptionButton("Mag + Phase", format);
  Option2 = new OptionButton("Real + Imag", format);
  auto* fv = new QVBoxLayout(format);
  for (QWidget* w : {static_cast<QWidget*>(Option3), static_cast<QWidget*>(Option4),
                     static_cast<QWidget*>(Option1), static_cast<QWidget*>(Option2)})
    fv->addWidget(w);

  LayOutSaveMeas(this, select, format, Tcomment, Command1, Command2);

  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

void SaveMeas::Form_Load() {
  // Check values are integers, 1 meaning checked.
  Option3->SetValue(true);
  Check1->SetValue(1);
  // Every history slot starts as " ", which is still the newest entry after a save that never
  // reached the callback.
  history_.fill(" ");
  FillComments();
}

void SaveMeas::FillComments() { ShowCommentHistory(Tcomment, history_, false); }

ExportChoice SaveMeas::Choice() const {
  ExportChoice c;
  // The first set option wins, tested in the order Touchstone, LogMag+Phase, Mag + Phase; none set
  // falls through to Real + Imag.
  c.layout = Option3->Value()   ? ExportLayout::Touchstone
             : Option4->Value() ? ExportLayout::LogMagPhase
             : Option1->Value() ? ExportLayout::MagPhase
                                : ExportLayout::RealImag;
  c.s11 = Check1->Value() == 1;
  c.s21 = Check2->Value() == 1;
  c.s12 = Check3->Value() == 1;
  c.s22 = Check4->Value() == 1;
  c.applyMemoryMath = false;
  c.optionLine = kOptionLine;
  c.logMagFloor = kLogMagFloor;
  return c;
}

void SaveMeas::Command1_Click() {
  const ExportChoice choice = Choice();
  // The comment counts only once the file can be made; a saved file leaves
  // the window open for the next one.
  const bool saved =
      SaveExportThroughDialog(context_.state->shared, choice, kTitle, RootFolder().string(), [&] {
        // Only a Touchstone save takes the typed text into the history; the other forms return the
        // newest history entry unchanged.
        if (choice.layout == ExportLayout::Touchstone) {
          PushComment(history_, Tcomment->Text());
          FillComments();
        }
        return history_[0];
      });
  // A false result, from a cancel or a failure, hides the window; true keeps it open.
  if (!saved) hide();
}

void SaveMeas::Command2_Click() { hide(); }

}  // namespace qv::lib
