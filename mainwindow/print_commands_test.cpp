/*
 * Tests the File menu's Save Graphics and Print Graphics commands against scripted dialogs that
 * record each dialog and message. Each test builds a fresh state and registry over a one-channel
 * S11 display whose screen colours differ from the print scheme. It then saves or prints into a
 * temporary folder. Finally it checks the written file, the recorded messages and that the screen
 * colours came back.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPrinter>
#include <QTemporaryDir>
#include <array>
#include <memory>

#include "graph/graph_records.h"
#include "graph/graph_windows.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// Answers the printer dialog by printing into a PDF file.
class PdfDialogs : public ScriptedDialogs {
 public:
  explicit PdfDialogs(std::string file) : file_(std::move(file)) {}
  // Calls the scripted base first, then points the printer at a PDF file and reports the dialog as
  // accepted, so printing runs end to end without a real printer.
  bool ChoosePrinter(QPrinter& printer) override {
    ScriptedDialogs::ChoosePrinter(printer);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(file_));
    return true;
  }

 private:
  std::string file_;
};

class PrintCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ASSERT_TRUE(dir.isValid());
    ApplyDefaults(*state);
    // A single-channel view with channel 1 active; all four channels get the same S11
    // log-magnitude settings, so every channel is configured alike whichever is drawn.
    state->display.ChannelLayout = "one";
    state->display.ActiveChannel = 1;
    for (int c = 1; c <= 4; ++c) {
      state->display.Channels[c].Param = "S11";
      state->display.Channels[c].Format = "LogMag";
      state->display.Channels[c].ScaleDiv = 10;
    }
    state->display.Channels[1].IsActive = kTrue;
    // Screen colours that differ from the print scheme.
    Settings& s = state->settings;
    // Each colour is distinct, so a print that left any of them changed shows up in Colours().
    s.ColourBackground = Rgb(0, 0, 0), s.ColourGrid = Rgb(1, 2, 3), s.ColourDataTrace = Rgb(4, 5, 6);
    s.ColourMemoryTrace = Rgb(7, 8, 9), s.ColourText = Rgb(255, 255, 0), s.ColourOutline = Rgb(10, 11, 12);
    s.ColourLimit = Rgb(13, 14, 15);
    // Matches the 240 by 160 image that PlainPicture installs.
    f().PicGraph->resize(240, 160);
  }
  Form1& f() { return forms.form1(); }
  std::string Path(const char* name) { return dir.filePath(name).toStdString(); }
  // The seven screen colours set above, compared before and after printing.
  std::array<std::int32_t, 7> Colours() const {
    const Settings& s = state->settings;
    return {s.ColourBackground, s.ColourGrid,    s.ColourDataTrace, s.ColourMemoryTrace,
            s.ColourText,       s.ColourOutline, s.ColourLimit};
  }
  // A plain picture to save: its background colour everywhere.
  void PlainPicture() {
    PictureBox& pic = *f().PicGraph;
    pic.Image() = QImage(240, 160, QImage::Format_RGB32);
    pic.Image().fill(qRgb(0, 0, 0));
    // The plot box covers the whole image.
    forms.graph().PlotBox = BoxRec{0, 0, 240, 160};
  }

  QTemporaryDir dir;
  // Declared before forms, so it is destroyed after the registry that refers to it.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(PrintCommandsTest, SaveWritesThePictureInTheFormatOfItsName) {
  ScopedScriptedDialogs d;
  for (const char* name : {"g.bmp", "g.png", "g.gif", "g.tif", "g.jpg"}) {
    SCOPED_TRACE(name);
    PlainPicture();
    d->textAnswers.push_back(Path(name));
    f().SaveGraphics_Click();
    const QImage back(QString::fromStdString(Path(name)));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.size(), QSize(240, 160));
    // A pixel near the bottom centre must stay dark; a threshold instead of exact black allows for
    // lossy JPEG.
    EXPECT_LT(qGray(back.pixel(120, 150)), 10);
  }
  // Only the file dialogs: no message.
  for (const RecordedMessage& m : d->log) EXPECT_EQ(m.kind, "save");
  // One save dialog per format and no message box, so none of the five saves reported a failure.
  EXPECT_EQ(d->log.size(), 5u);
}

TEST_F(PrintCommandsTest, SaveDialogOffersThePictureFilterInTheProgramFolder) {
  // The spy cancels the dialog and keeps the request it was shown.
  struct Spy : ScriptedDialogs {
    FileDialogRequest seen;
    std::optional<std::string> SaveFileName(const FileDialogRequest& r) override {
      seen = r;
      return std::nullopt;
    }
  };
  auto spy = std::make_unique<Spy>();
  Spy* s = spy.get();
  auto previous = SetMessages(std::move(spy));
  f().SaveGraphics_Click();
  // SetMessages hands back the spy, and keeping it keeps s valid for the checks below.
  const auto keep = SetMessages(std::move(previous));
  EXPECT_EQ(s->seen.filter,
            "Bitmat (*.bmp)|*.bmp|PNG_files(*.png)|*.png|GIF_files(*.gif)|*.gif|TIF_files(*.tif)|*.tif|JPEG_files(*.jpg)|*.jpg|");
  EXPECT_EQ(s->seen.filterIndex, 1);
  EXPECT_NE(s->seen.initialDir.find("ZT40-22-07"), std::string::npos);
}

TEST_F(PrintCommandsTest, CancelledSaveWritesNothingAndSaysNothing) {
  ScopedScriptedDialogs d;
  d->textAnswers.push_back(std::nullopt);
  f().SaveGraphics_Click();
  // A single log entry shows that no message box followed the cancelled dialog.
  ASSERT_EQ(d->log.size(), 1u);
  EXPECT_EQ(d->log[0].kind, "save");
  EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// A picture that cannot be saved writes nothing; the user is told what
// stopped it rather than left to believe the graph was saved.
TEST_F(PrintCommandsTest, FailedSaveSaysWhatFailed) {
  const std::string missing = Path("missing");
  const struct Case {
    std::string file;
    std::string message;
  } cases[] = {
      {Path("graph"), "The graph was not saved: the file name has no picture type. Use .bmp, .png, .gif, .tif or .jpg."},
      {Path("graph.xyz"),
       "The graph was not saved: \".xyz\" is not a picture type. Use .bmp, .png, .gif, .tif or .jpg."},
      {missing + "/graph.png", "The graph was not saved: the folder \"" + missing + "\" does not exist."},
      // Not even the superuser can create a file there.
      {"/proc/graph.png", "The graph was not saved: the folder \"/proc\" cannot be written."},
      {"/proc/graph.gif", "The graph was not saved: the folder \"/proc\" cannot be written."},
  };
  // A fresh dialog script per case limits the log to the save dialog and its message box, which
  // puts the message at index 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScopedScriptedDialogs d;
    PlainPicture();
    d->textAnswers.push_back(c.file);
    f().SaveGraphics_Click();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(c.file)));
    ASSERT_EQ(d->log.size(), 2u);
    EXPECT_EQ(d->log[1], (RecordedMessage{"msgbox", MsgStyle::Exclamation, "Save Graphics", c.message, MsgButtons::OK}));
  }
}

// The label text is set once. Only the Show tick changes between the two saves, and each save
// starts from an all-black picture.
TEST_F(PrintCommandsTest, EnabledLabelIsOnTheSavedPictureOnlyWhenShown) {
  ScopedScriptedDialogs d;
  LabelGraphics& lab = forms.labelGraphics();
  lab.Text1->SetText("DUT A WITH A LONG LABEL");
  auto countTextPixels = [&](const char* name, int show) {
    PlainPicture();
    lab.Check3->SetValue(show);
    d->textAnswers.push_back(Path(name));
    f().SaveGraphics_Click();
    const QImage back(QString::fromStdString(Path(name)));
    int n = 0;
    // Counts non-black pixels in the top 40 rows of the saved image.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < back.width(); ++x)
        if (back.pixel(x, y) != qRgb(0, 0, 0)) ++n;  // the label on the black picture
    return n;
  };
  EXPECT_EQ(countTextPixels("off.png", 0), 0);
  EXPECT_GT(countTextPixels("on.png", 1), 5);
}

TEST_F(PrintCommandsTest, CancelledPrintLeavesTheScreenColours) {
  ScopedScriptedDialogs d;
  const auto before = Colours();
  // Both settings are tried. With kTrue the print colours are swapped in before the dialog, so the
  // check covers the cancel path swapping them back.
  for (Flag printDefault : {kTrue, kFalse}) {
    state->settings.PrintDefaultColours = printDefault;
    f().Printgraphics_Click();
    EXPECT_EQ(Colours(), before);
  }
  // Two entries, one per click, the first a printer dialog.
  ASSERT_EQ(d->log.size(), 2u);
  EXPECT_EQ(d->log[0].kind, "printer");
}

TEST_F(PrintCommandsTest, PrintGoesToThePrinterAndTwoPrintsLeaveTheScreenColours) {
  const std::string pdf = Path("graph.pdf");
  auto previous = SetMessages(std::make_unique<PdfDialogs>(pdf));
  const auto before = Colours();
  f().Printgraphics_Click();
  // A second print over the first checks that the screen colours still survive a repeat.
  f().Printgraphics_Click();
  SetMessages(std::move(previous));
  EXPECT_EQ(Colours(), before);
  QFile file(QString::fromStdString(pdf));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // A PDF file starts with "%PDF-", so this shows the page reached the printer.
  EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
}

}  // namespace
}  // namespace qv
