// Print Graphics and Save Graphics of the File menu: the graph picture, with
// the user's label when it is enabled, on paper or in a picture file.
#include <QApplication>
#include <QPainter>
#include <QPrinter>

#include "graph/graph_labels.h"
#include "graph/graph_windows.h"
#include "graph/picture_export.h"
#include "graph/print_capture.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "platform/data_folder.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr const char* kPictureFilter =
    "Bitmat (*.bmp)|*.bmp|PNG_files(*.png)|*.png|GIF_files(*.gif)|*.gif|TIF_files(*.tif)|*.tif|JPEG_files(*.jpg)|*.jpg|";
constexpr int kJpegQuality = 85;

// The screen colours while the print colours are applied.
SavedColourSet& SavedColours() {
  static SavedColourSet saved;
  return saved;
}

// The picture writer lives as long as the program.
cGdiPlus& Gdip() {
  static cGdiPlus gdip;
  return gdip;
}

// Stamps the user's label on the graph's image when "Show" is ticked.
void DrawUserLabelIfEnabled(Forms& forms) {
  LabelGraphics& lab = forms.labelGraphics();
  if (lab.Check3->Value() != 1) return;
  PictureBox& pic = *forms.form1().PicGraph;
  {
    auto dc = pic.Draw();
    PrintUserLabel(forms, *dc, 0, lab.Text1->Text());
  }
  pic.Refresh();
}

}  // namespace

void Form1::Printgraphics_Click() {
  Settings& set = forms_.state.settings;
  const bool printColours = IsSet(set.PrintDefaultColours);
  if (printColours) {
    SwapPrintColours(set, SavedColours(), 1);
    forms_.frontend().RedrawGraphs(true);
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  auto finish = [&] {
    if (printColours) SwapPrintColours(set, SavedColours(), 0);
    QApplication::restoreOverrideCursor();
    forms_.frontend().RedrawGraphs(true);
  };

  QPrinter printer(QPrinter::HighResolution);
  if (!Messages().ChoosePrinter(printer)) {
    finish();
    return;
  }
  DrawUserLabelIfEnabled(forms_);
  // The dialog has set the page orientation; the painter starts the job and
  // ending it sends the page.
  QPainter painter;
  bool printed = painter.begin(&printer);
  if (printed) {
    PrintGraphBitmap(forms_, painter);
    printed = painter.end();
  }
  finish();
  if (!printed) MsgBox("The printer could not print the graph.", MsgButtons::OK, MsgStyle::Exclamation, "Print Graphics");
}

void Form1::SaveGraphics_Click() {
  FileDialogRequest r;
  r.filter = kPictureFilter;
  r.initialDir = ProgramFolder().string();
  r.filterIndex = 1;
  const std::optional<std::string> name = Messages().SaveFileName(r);
  if (!name) return;
  DrawUserLabelIfEnabled(forms_);
  PictureBox& pic = *PicGraph;
  pic.StoreBackground();
  // A picture that was not written is reported, so nobody takes a missing
  // file for a saved one.
  std::string failure;
  cGdiPlus& gdip = Gdip();
  gdip.Error = [&failure](std::int32_t, const std::string& text) { failure = text; };
  const bool saved = gdip.PictureBoxToFile(pic, *name, kJpegQuality);
  gdip.Error = nullptr;
  forms_.frontend().RedrawGraphs(true);
  if (!saved) {
    if (failure.empty()) failure = cGdiPlus::GdiErrorString(kStatusUnknownImageFormat);
    MsgBox(failure, MsgButtons::OK, MsgStyle::Exclamation, "Save Graphics");
  }
}

}  // namespace qv
