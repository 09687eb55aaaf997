#include "graph/print_capture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>
#include <QtEndian>
#include <memory>
#include <set>

#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/pdf_images.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

TEST(ReduceTo16ColoursTest, ColoursGoToTheNearestOfTheSixteen) {
  QImage img(6, 1, QImage::Format_RGB32);
  const QRgb in[6] = {qRgb(255, 255, 255), qRgb(0, 0, 128), qRgb(250, 10, 5),
                      qRgb(120, 130, 125), qRgb(200, 190, 185), qRgb(130, 120, 0)};
  const QRgb out[6] = {qRgb(255, 255, 255), qRgb(0, 0, 128), qRgb(255, 0, 0),
                       qRgb(128, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 0)};
  for (int x = 0; x < 6; ++x) img.setPixel(x, 0, in[x]);
  const QImage r = ReduceTo16Colours(img);
  EXPECT_EQ(r.colorCount(), 16);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(r.pixel(x, 0), out[x]) << x;
}

TEST(FitPictureRectTest, WidePictureFillsTheUsableWidth) {
  // 200 x 300 mm printable, usable 160 x 240: a 2:1 picture is 160 x 80 mm at (16, 8).
  EXPECT_EQ(FitPictureRect(2.0, 200, 300), QRectF(16, 8, 160, 80));
  // A tall picture fills the usable height instead: 1:2 on 200 x 300 is 120 x 240 at (12, 24).
  EXPECT_EQ(FitPictureRect(0.5, 200, 300), QRectF(12, 24, 120, 240));
}

TEST(SwapPrintColoursTest, PrintSchemeAppliedAndScreenColoursBack) {
  Settings set;
  set.ColourBackground = 1, set.ColourGrid = 2, set.ColourDataTrace = 3, set.ColourMemoryTrace = 4;
  set.ColourText = 5, set.ColourOutline = 6, set.ColourLimit = 7;
  SavedColourSet saved;
  SwapPrintColours(set, saved, 1);
  EXPECT_EQ(set.ColourBackground, Rgb(255, 255, 255));
  EXPECT_EQ(set.ColourGrid, Rgb(128, 128, 128));
  EXPECT_EQ(set.ColourDataTrace, Rgb(0, 0, 128));
  EXPECT_EQ(set.ColourMemoryTrace, Rgb(128, 128, 0));
  EXPECT_EQ(set.ColourText, 0);
  EXPECT_EQ(set.ColourOutline, 0);
  EXPECT_EQ(set.ColourLimit, Rgb(128, 0, 0));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(saved.c[i], i + 1);
  SwapPrintColours(set, saved, 0);
  EXPECT_EQ(set.ColourBackground, 1);
  EXPECT_EQ(set.ColourText, 5);
  EXPECT_EQ(set.ColourLimit, 7);
}

TEST(WindowCaptureTest, CapturedPictureIsPrintedFittedToThePage) {
  testing::EnsureQtApp();
  QWidget window;
  window.resize(200, 100);
  window.setAutoFillBackground(true);
  QPalette pal = window.palette();
  pal.setColor(QPalette::Window, QColor(255, 0, 0));
  window.setPalette(pal);
  const QImage picture = CaptureWindowImage(&window, true, 0, 0, 200, 100);
  ASSERT_EQ(picture.size(), QSize(200, 100));
  EXPECT_EQ(picture.pixel(100, 50), qRgb(255, 0, 0));

  // A 2:1 picture on a 500 x 750 page: 400 x 200 at (40, 20).
  QImage page(500, 750, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter p(&page);
    PrintPictureFitted(p, picture);
  }
  EXPECT_EQ(page.pixel(39, 100), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(41, 21), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(438, 218), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(441, 100), qRgb(255, 255, 255));
  EXPECT_EQ(page.pixel(200, 221), qRgb(255, 255, 255));
}

class PrintGraphBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// The graph fills the usable 80 % of the page in its limiting direction,
// aspect kept, on portrait and landscape pages alike, in the sixteen colours.
TEST_F(PrintGraphBitmapTest, GraphIsFittedToThePageWithItsAspectKept) {
  PictureBox& pic = *forms.form1().PicGraph;
  pic.resize(100, 70);
  pic.Image() = QImage(100, 70, QImage::Format_RGB32);
  pic.Image().fill(qRgb(250, 250, 250));  // near white
  for (int x = 0; x < 50; ++x)
    for (int y = 0; y < 70; ++y) pic.Image().setPixel(x, y, qRgb(10, 0, 120));  // near dark blue left half

  struct Case {
    QSize page;
    QRect printed;  // the whole pixels the graph covers
  };
  const Case cases[] = {
      // Portrait 480 x 660: usable 384 x 528, the width limits: 384 x 268.8 at (38.4, 26.88).
      {{480, 660}, QRect(QPoint(39, 27), QPoint(421, 294))},
      // Landscape 660 x 480: usable 528 x 384, the width limits: 528 x 369.6 at (52.8, 36.96).
      {{660, 480}, QRect(QPoint(53, 37), QPoint(579, 405))},
      // A wide short page: the height limits. Usable 160 x 80: 114.3 x 80 at (11.4, 8).
      {{200, 100}, QRect(QPoint(12, 8), QPoint(124, 87))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.width());
    QImage page(c.page, QImage::Format_RGB32);
    page.fill(qRgb(0, 255, 0));
    {
      QPainter p(&page);
      PrintGraphBitmap(forms, p);
    }
    const QRect r = c.printed;
    EXPECT_EQ(page.pixel(r.topLeft()), qRgb(0, 0, 128));  // left half, reduced to dark blue
    EXPECT_EQ(page.pixel(r.bottomRight()), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(r.left() - 2, r.center().y()), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(r.right() + 2, r.center().y()), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(r.center().x(), r.top() - 2), qRgb(0, 255, 0));
    EXPECT_EQ(page.pixel(r.center().x(), r.bottom() + 2), qRgb(0, 255, 0));
  }
}

using qv::testing::ImagesOf;
using qv::testing::PdfImage;

// A printed graph keeps exactly the colours of its sixteen-colour picture:
// stored without loss, never as a JPEG whose ringing adds colours.
TEST_F(PrintGraphBitmapTest, ThePrintedImageHoldsExactlyThePicturesColours) {
  PictureBox& pic = *forms.form1().PicGraph;
  pic.resize(120, 80);
  QImage& image = pic.Image();
  image = QImage(120, 80, QImage::Format_RGB32);
  image.fill(qRgb(255, 255, 255));
  {
    // Text and thin lines in several colours, where a lossy encoding rings.
    QPainter p(&image);
    p.setPen(qRgb(0, 0, 128));
    for (int x = 0; x < 120; x += 7) p.drawLine(x, 0, 119 - x, 79);
    p.setPen(qRgb(128, 0, 0));
    p.drawText(QRect(0, 0, 120, 80), Qt::AlignCenter, "S21 -3.01 dB");
    p.fillRect(10, 60, 30, 10, qRgb(128, 128, 0));
  }
  const QImage expected = ReduceTo16Colours(pic.Image()).convertToFormat(QImage::Format_RGB32);

  QTemporaryDir dir;  // under $TMPDIR
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath("graph.pdf");
  {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    QPainter painter;
    ASSERT_TRUE(painter.begin(&printer));
    PrintGraphBitmap(forms, painter);
    ASSERT_TRUE(painter.end());
  }
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const std::vector<PdfImage> images = ImagesOf(f.readAll());
  ASSERT_EQ(images.size(), 1u);
  const PdfImage& img = images[0];
  EXPECT_FALSE(img.dictionary.contains("/DCTDecode")) << img.dictionary.toStdString();
  ASSERT_EQ(img.Number("Width"), 120);
  ASSERT_EQ(img.Number("Height"), 80);
  ASSERT_EQ(img.Number("BitsPerComponent"), 8);
  ASSERT_TRUE(img.dictionary.contains("/DeviceRGB")) << img.dictionary.toStdString();
  QByteArray data = img.stream;
  if (img.dictionary.contains("/FlateDecode")) {
    // zlib data; Qt's reader wants the size it unpacks to in front of it.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(120 * 80 * 3, sized.data());
    data = qUncompress(sized + data);
  }
  ASSERT_EQ(data.size(), 120 * 80 * 3);
  std::set<QRgb> colours;
  int differing = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      const auto* px = reinterpret_cast<const uchar*>(data.constData()) + 3 * (y * 120 + x);
      const QRgb c = qRgb(px[0], px[1], px[2]);
      colours.insert(c);
      if (c != expected.pixel(x, y)) ++differing;
    }
  EXPECT_EQ(differing, 0);
  EXPECT_LE(colours.size(), 16u);
}

}  // namespace
}  // namespace qv
