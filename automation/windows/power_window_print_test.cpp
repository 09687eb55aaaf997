// The P1dB and AM-to-PM windows print a picture of themselves: on paper it
// must be the picture itself, stored without loss, never a JPEG whose
// ringing blurs the graph's lines and texts.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <functional>
#include <string>
#include <vector>

#include "automation/context.h"
#include "automation/windows/ampm_window.h"
#include "automation/windows/p1db_window.h"
#include "automation/windows/window_host.h"
#include "platform/messages.h"
#include "tests/pdf_images.h"
#include "tests/qt_app.h"

namespace qv::lib {
namespace {

struct PrintCase {
  const char* window;
  std::function<QWidget&(Context&)> make;
  std::function<void(QWidget&)> print;
};

const PrintCase kCases[] = {
    {"P1dB", [](Context& c) -> QWidget& { return ContextWindow<P1dBForm>(c); },
     [](QWidget& w) { static_cast<P1dBForm&>(w).Command3_Click(); }},
    {"AM to PM", [](Context& c) -> QWidget& { return ContextWindow<AMtoPM>(c); },
     [](QWidget& w) { static_cast<AMtoPM&>(w).Command3_Click(); }},
};

// Prints `window` with its Print button on a PDF printer writing `file`,
// chosen in the printer dialog.
void PrintTo(const PrintCase& c, QWidget& window, ScopedScriptedDialogs& d, const QString& file) {
  d->printerAnswers.push_back(true);
  d->printerSetup = [file](QPrinter& p) {
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(file);
  };
  c.print(window);
}

TEST(PowerWindowPrint, ThePrintedImageIsTheWindowsPictureWithoutLoss) {
  qv::testing::EnsureQtApp();
  for (const PrintCase& c : kCases) {
    SCOPED_TRACE(c.window);
    Context context;
    // Not shown: no blinking cursor or activation can change the picture
    // between the print and the test's own look at the window.
    QWidget& window = c.make(context);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("window.pdf");
    ScopedScriptedDialogs d;
    PrintTo(c, window, d, file);
    const QImage picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::vector<qv::testing::PdfImage> images = qv::testing::ImagesOf(f.readAll());
    ASSERT_FALSE(images.empty());
    const qv::testing::PdfImage& printed = images.front();
    EXPECT_FALSE(printed.Lossy()) << printed.dictionary.toStdString();
    const QImage pixels = printed.Rgb();
    ASSERT_FALSE(pixels.isNull()) << printed.dictionary.toStdString();
    EXPECT_EQ(pixels, picture);
  }
}

// A printer that cannot start its page (here a file in a folder that does
// not exist) says so, prints nothing and gives the pointer back.
TEST(PowerWindowPrint, APrinterThatCannotStartSaysPrinterError) {
  qv::testing::EnsureQtApp();
  for (const PrintCase& c : kCases) {
    SCOPED_TRACE(c.window);
    Context context;
    QWidget& window = c.make(context);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("gone/window.pdf");
    ScopedScriptedDialogs d;
    PrintTo(c, window, d, file);
    std::vector<std::string> shown;
    for (const RecordedMessage& m : d->log) shown.push_back(m.kind + "|" + StyleName(m.style) + "|" + m.title + "|" + m.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"printer|none||", "msgbox|none||Printer error"}));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

}  // namespace
}  // namespace qv::lib
