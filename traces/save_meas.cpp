/*
 * Builds the save-measurement window and turns its check boxes and format options into an
 * ExportChoice for SaveExportThroughDialog. During the save, that function calls back here for the
 * Touchstone comment. A history of comments lives in the window: the load fills it with blank
 * markers and shows it in the comment box. Exit only hides, while the close box resets the
 * selections and the history through the load.
 */
#include "traces/save_meas.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "forms/forms.h"
#include "platform/data_folder.h"
#include "traces/save_meas_layout.h"

namespace qv {

SaveMeas::SaveMeas(Forms& forms) : Window("Save Measurements"), forms_(forms) {
  auto* select = new Frame("Select", this);
  Check1 = new CheckBox("S11", select, "Check to save S11 data");
  Check2 = new CheckBox("S21", select, "Check to save S21 data");
  Check3 = new CheckBox("S12", select, "Check to save S12 data");
  Check4 = new CheckBox("S22", select, "Check to save S22 data");
  Check5 = new CheckBox("Apply Memory Math", select, "Check to save memory math processed data");
  auto* sv = new QVBoxLayout(select);
  for (QWidget* w : {static_cast<QWidget*>(Check1), static_cast<QWidget*>(Check2),
                     static_cast<QWidget*>(Check3), static_cast<QWidget*>(Check4),
                     static_cast<QWidget*>(Check5)})
    sv->addWidget(w);

  auto* format = new Frame("Format", this);
  Option3 = new OptionButton("Touchstone", format, "Checkt to save data in Touchstone format");
  Option1 = new OptionButton("Mag + Phase", format, "Check to save data in magnitude and phase format");
  Option2 = new OptionButton("Real + Imag", format, "Check to save data in real and imaginary format");
  Option4 = new OptionButton("LogMag+Phase", format, "Check to save data in Log magnitude and phase format");
  auto* fv = new QVBoxLayout(format);
  for (QWidget* w : {static_cast<QWidget*>(Option3), static_cast<QWidget*>(Option1),
                     static_cast<QWidget*>(Option2), static_cast<QWidget*>(Option4)})
    fv->addWidget(w);

  // Creates Tcomment and both buttons, so the tooltip and the click handlers can only be set after
  // this call.
  LayOutSaveMeas(this, select, format, Tcomment, Command1, Command2);
  Tcomment->setToolTip("Comment entered here will be added to saved file");

  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

void SaveMeas::Form_Load() {
  Option3->SetValue(true);
  Check1->SetValue(1);
  // Every slot gets the no-comment blank, so the load, and with it each close, discards earlier
  // comments.
  history_.fill(" ");
  FillComments();
}

// The history marks "no comment" with a single blank; an empty box stands
// for it.
namespace {
constexpr const char* kNoComment = " ";
}  // namespace

void SaveMeas::FillComments() { ShowCommentHistory(Tcomment, history_, true); }

ExportChoice SaveMeas::Choice() const {
  ExportChoice c;
  // The first selected option wins; with none selected the layout falls to LogMagPhase.
  c.layout = Option3->Value()   ? ExportLayout::Touchstone
             : Option1->Value() ? ExportLayout::MagPhase
             : Option2->Value() ? ExportLayout::RealImag
                                : ExportLayout::LogMagPhase;
  c.s11 = Check1->Value() == 1;
  c.s21 = Check2->Value() == 1;
  c.s12 = Check3->Value() == 1;
  c.s22 = Check4->Value() == 1;
  c.applyMemoryMath = Check5->Value() == 1;
  return c;
}

void SaveMeas::Command1_Click() {
  const ExportChoice choice = Choice();
  // The comment counts only once the file can be made; a saved file leaves
  // the window open for the next one.
  const bool saved = SaveExportThroughDialog(forms_.state, choice, {}, ProgramFolder().string(), [&] {
    // Only Touchstone comments enter the history, and an empty box is pushed as the blank marker;
    // other formats receive whatever comment is newest.
    if (choice.layout == ExportLayout::Touchstone) {
      const std::string typed = Tcomment->Text();
      PushComment(history_, typed.empty() ? kNoComment : typed);
      FillComments();
    }
    return history_[0];
  });
  if (!saved) hide();
}

void SaveMeas::Command2_Click() { hide(); }

void SaveMeas::closeEvent(QCloseEvent* e) {
  Window::closeEvent(e);
  // Check1 is not cleared because the load sets it again, along with Touchstone.
  for (CheckBox* c : {Check2, Check3, Check4, Check5}) c->SetValue(0);
  Form_Load();
}

}  // namespace qv
