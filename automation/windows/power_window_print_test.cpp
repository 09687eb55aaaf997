// The P1dB and AM-to-PM windows print a picture of themselves: on paper it
// must be the picture itself, stored without loss, never a JPEG whose
// ringing blurs the graph's lines and texts.

#include <gtest/gtest.h>

#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>
#include <functional>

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

TEST(PowerWindowPrint, ThePrintedImageIsTheWindowsPictureWithoutLoss) {
  qv::testing::EnsureQtApp();
  const PrintCase cases[] = {
      {"P1dB", [](Context& c) -> QWidget& { return ContextWindow<P1dBForm>(c); },
       [](QWidget& w) { static_cast<P1dBForm&>(w).Command3_Click(); }},
      {"AM to PM", [](Context& c) -> QWidget& { return ContextWindow<AMtoPM>(c); },
       [](QWidget& w) { static_cast<AMtoPM&>(w).Command3_Click(); }},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.window);
    Context context;
    // Not shown: no blinking cursor or activation can change the picture
    // between the print and the test's own look at the window.
    QWidget& window = c.make(context);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("window.pdf");
    ScopedScriptedDialogs d;
    d->printerAnswers.push_back(true);
    d->printerSetup = [&](QPrinter& p) {
      p.setOutputFormat(QPrinter::PdfFormat);
      p.setOutputFileName(file);
    };
    c.print(window);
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

}  // namespace
}  // namespace qv::lib
