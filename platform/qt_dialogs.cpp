/*
 * Implements the Dialogs interface with Qt widgets: message boxes, open and save file dialogs, a
 * colour picker and a printer chooser, each modal over MainWindow(). QtFilter turns the
 * pipe-separated filter strings of a FileDialogRequest into Qt's ";;" form, and the file dialogs
 * use the same conversion to preselect a filter by its 1-based index. Titles, texts and filters
 * are read as Latin-1, while paths go through fromStdString and toStdString, which Qt treats as
 * UTF-8. InstallDefaultDialogs installs either these dialogs or UnattendedDialogs, as
 * UnattendedMode() decides.
 */
#include <QColorDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>
#include <QTreeView>

#include "platform/messages.h"
#include "platform/window_placement.h"

namespace qv {

// Turns "Text (*.cal)|*.cal|All (*.*)|*.*" into Qt's "Text (*.cal);;All (*.*)".
QString QtFilter(const std::string& filter) {
  // Splitting on '|' gives description and pattern in turn; the loop takes them in pairs, so "Text
  // (*.cal)|*.cal|All (*.*)|*.*" yields two entries and a trailing description without a pattern
  // is dropped.
  const QStringList parts = QString::fromLatin1(filter.c_str()).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i];
    // Qt separates several patterns of one filter with blanks, so "*.cal;*.kit" becomes "*.cal
    // *.kit".
    const QString pattern = QString(parts[i + 1]).replace(';', ' ');
    // Qt takes the patterns from the parentheses, so they must be the real ones: "Cal|*.cal" gains
    // " (*.cal)", and "Cal (old)|*.cal" keeps "Cal" and has its parentheses replaced by "(*.cal)".
    if (!desc.contains('(')) desc += " (" + pattern + ")";
    else if (!desc.contains(pattern)) desc = desc.left(desc.indexOf('(')).trimmed() + " (" + pattern + ")";
    out << desc;
  }
  return out.join(";;");
}

namespace {

class QtDialogs final : public Dialogs {
 public:
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                   const std::string& title) override {
    // Over the main window, so on its screen.
    QMessageBox box(MainWindow());
    box.setWindowTitle(QString::fromLatin1(title.c_str()));
    box.setText(QString::fromLatin1(text.c_str()));
    // MsgStyle::None leaves the box without an icon.
    switch (style) {
      case MsgStyle::Critical: box.setIcon(QMessageBox::Critical); break;
      case MsgStyle::Question: box.setIcon(QMessageBox::Question); break;
      case MsgStyle::Exclamation: box.setIcon(QMessageBox::Warning); break;
      case MsgStyle::Information: box.setIcon(QMessageBox::Information); break;
      case MsgStyle::None: break;
    }
    using B = QMessageBox::StandardButton;
    QMessageBox::StandardButtons set;
    switch (buttons) {
      case MsgButtons::OK: set = B::Ok; break;
      case MsgButtons::OKCancel: set = B::Ok | B::Cancel; break;
      case MsgButtons::AbortRetryIgnore: set = B::Abort | B::Retry | B::Ignore; break;
      case MsgButtons::YesNoCancel: set = B::Yes | B::No | B::Cancel; break;
      case MsgButtons::YesNo: set = B::Yes | B::No; break;
      case MsgButtons::RetryCancel: set = B::Retry | B::Cancel; break;
    }
    box.setStandardButtons(set);
    // exec returns the standard button that was clicked; any other return value is answered by
    // DefaultAnswer for the button set that was shown.
    switch (box.exec()) {
      case B::Ok: return MsgResult::OK;
      case B::Cancel: return MsgResult::Cancel;
      case B::Abort: return MsgResult::Abort;
      case B::Retry: return MsgResult::Retry;
      case B::Ignore: return MsgResult::Ignore;
      case B::Yes: return MsgResult::Yes;
      case B::No: return MsgResult::No;
      default: return DefaultAnswer(buttons);
    }
  }

  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override {
    return RunFileDialog(r, QFileDialog::AcceptOpen);
  }

  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override {
    return RunFileDialog(r, QFileDialog::AcceptSave);
  }

  std::optional<std::int32_t> ChooseColour(std::int32_t initial) override {
    // The colour is packed with red in the low byte, green in the next and blue in the third, so
    // 0x0000FF is pure red; the result is packed the same way.
    const QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
    const QColor c = QColorDialog::getColor(start, MainWindow());
    // A cancelled colour dialog returns an invalid QColor, which becomes nullopt.
    if (!c.isValid()) return std::nullopt;
    return static_cast<std::int32_t>(c.red() | (c.green() << 8) | (c.blue() << 16));
  }

  bool ChoosePrinter(QPrinter& printer) override {
    QPrintDialog dlg(&printer, MainWindow());
    // The dialog writes the choices into the caller's printer; the result is true only when the
    // user accepts.
    return dlg.exec() == QDialog::Accepted;
  }

 private:
  static std::optional<std::string> RunFileDialog(const FileDialogRequest& r, QFileDialog::AcceptMode mode) {
    QFileDialog dlg(MainWindow(), QString::fromLatin1(r.title.c_str()), StartPath(r), QtFilter(r.filter));
    dlg.setAcceptMode(mode);
    // Opening accepts only an existing file; saving also allows a new name.
    if (mode == QFileDialog::AcceptOpen) dlg.setFileMode(QFileDialog::ExistingFile);
    if (const QString selected = SelectedFilter(r); !selected.isEmpty()) dlg.selectNameFilter(selected);
    // The default suffix is set only for saving and only when the request names an extension.
    if (mode == QFileDialog::AcceptSave && !r.defaultExt.empty())
      dlg.setDefaultSuffix(QString::fromLatin1(r.defaultExt.c_str()));
    // Room for long names beside the size, type and date, which are as wide
    // as what they show; the name takes the rest.
    dlg.resize(dlg.sizeHint().expandedTo(QSize(840, 500)));
    // When the dialog has no tree view, the column layout is left as it is.
    if (auto* view = dlg.findChild<QTreeView*>()) {
      view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
      view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    // A cancelled dialog or an empty selection gives nullopt; otherwise the first selected file is
    // returned.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().front().toStdString();
  }

  static QString SelectedFilter(const FileDialogRequest& r) {
    const QStringList entries = QtFilter(r.filter).split(";;");
    // filterIndex counts from 1: with the filter above, 2 selects "All (*.*)", while 0 or an index
    // past the end gives an empty string, and RunFileDialog then leaves Qt's default filter.
    const int i = r.filterIndex - 1;
    return i >= 0 && i < entries.size() ? entries[i] : QString();
  }

  static QString StartPath(const FileDialogRequest& r) {
    QString dir = QString::fromStdString(r.initialDir);
    // With no file name the dialog starts in the folder; with a name but no folder it starts at
    // the name alone; otherwise the two are joined with '/'.
    if (r.fileName.empty()) return dir;
    return dir.isEmpty() ? QString::fromStdString(r.fileName) : dir + "/" + QString::fromStdString(r.fileName);
  }
};

}  // namespace

std::unique_ptr<Dialogs> MakeQtDialogs() { return std::make_unique<QtDialogs>(); }

// Here rather than beside the seam: it needs the widgets, the seam does not.
void InstallDefaultDialogs() {
  // The choice is made once, when the dialogs are installed; SetMessages receives ownership of the
  // object.
  if (UnattendedMode()) SetMessages(std::make_unique<UnattendedDialogs>());
  else SetMessages(MakeQtDialogs());
}

}  // namespace qv
