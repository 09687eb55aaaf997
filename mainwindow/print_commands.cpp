// Print Graphics and Save Graphics of the File menu: the graph picture, with
// the user's label when it is enabled, on paper or in a picture file.
#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <filesystem>
#include <optional>
#include <string>

#include "graph/graph_labels.h"
#include "graph/graph_windows.h"
#include "graph/picture_export.h"
#include "graph/print_capture.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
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

// What stopped a picture from being saved, in the user's terms: the name
// without a picture type, the folder, or the encoding. `status` is the
// picture writer's failure, none when no writer serves the name.
std::string SaveFailure(const std::string& file, std::optional<std::int32_t> status, const std::string& text) {
  static constexpr char kTypes[] = " Use .bmp, .png, .gif, .tif or .jpg.";
  if (!status) {
    const std::string ext = cGdiPlus::FileExtensionOf(file);
    if (ext.empty()) return std::string("The graph was not saved: the file name has no picture type.") + kTypes;
    return "The graph was not saved: \"." + ext + "\" is not a picture type." + kTypes;
  }
  if (*status == kStatusWin32Error || *status == kStatusAccessDenied) {
    std::filesystem::path folder = std::filesystem::path(file).parent_path();
    if (folder.empty()) folder = ".";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      return "The graph was not saved: the folder \"" + folder.string() + "\" does not exist.";
    return "The graph was not saved: the folder \"" + folder.string() + "\" cannot be written.";
  }
  return "The graph was not saved: the picture could not be made (" + text + ").";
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
  std::optional<std::int32_t> status;
  std::string text;
  cGdiPlus& gdip = Gdip();
  gdip.Error = [&](std::int32_t st, const std::string& t) { status = st, text = t; };
  const bool saved = gdip.PictureBoxToFile(pic, *name, kJpegQuality);
  gdip.Error = nullptr;
  forms_.frontend().RedrawGraphs(true);
  if (!saved) MsgBox(SaveFailure(*name, status, text), MsgButtons::OK, MsgStyle::Exclamation, "Save Graphics");
}

}  // namespace qv
