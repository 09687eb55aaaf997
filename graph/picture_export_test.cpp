/*
 * Tests cGdiPlus and WriteGif against real files in a temporary folder. They cover extension
 * parsing and lookup, a round trip through each format, and the JPEG quality read back from the
 * file's quantisation table. They also cover the cases that write nothing, the status raised on a
 * failed write and the status texts themselves. The fixture's picture holds only three colours, so
 * even GIF must give it back pixel for pixel.
 */
#include "graph/picture_export.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <vector>

#include "tests/qt_app.h"

namespace qv {
namespace {

class PictureExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    // Each test writes into its own temporary folder, which is removed when the fixture is
    // destroyed.
    ASSERT_TRUE(dir.isValid());
    // A small graph-like picture: white ground, a dark blue line, a red block.
    image = QImage(40, 30, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int x = 0; x < 40; ++x) image.setPixel(x, 15, qRgb(0, 0, 128));
    for (int y = 2; y < 8; ++y)
      for (int x = 2; x < 10; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  }
  std::string Path(const std::string& name) { return dir.filePath(QString::fromStdString(name)).toStdString(); }

  QTemporaryDir dir;
  QImage image;
};

// The first value of the first quantisation table of a JPEG file.
int FirstLuminanceQuantiser(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray b = f.readAll();
  // Finds the first 0xFF 0xDB marker pair; -1 means the file could not be opened or holds no such
  // pair.
  for (qsizetype i = 0; i + 5 < b.size(); ++i)
    if (static_cast<uchar>(b[i]) == 0xFF && static_cast<uchar>(b[i + 1]) == 0xDB)
      return static_cast<uchar>(b[i + 5]);  // after length (2) and precision/table byte
  return -1;
}

TEST_F(PictureExportTest, ExtensionsFindTheirEncoderWhateverTheCase) {
  cGdiPlus gdip;
  struct Case {
    const char* name;
    const char* ext;
    bool known;
  };
  // In the first path the backslashes come before the dot and must not hide the extension; the
  // folder cases have a dot with a separator after it, so they give "".
  const Case cases[] = {
      {"C:\\ZT40-22-07\\graph.png", "png", true}, {"graph.PNG", "PNG", true}, {"graph.Png", "Png", true},
      {"graph.jpg", "jpg", true},                 {"graph.jpeg", "jpeg", true}, {"graph.bmp", "bmp", true},
      {"graph.gif", "gif", true},                 {"graph.tif", "tif", true}, {"graph.tiff", "tiff", true},
      {"graph.xyz", "xyz", false},                {"graph", "", false},       {"C:\\my.folder\\graph", "", false},
      {"/tmp/my.folder/graph", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cGdiPlus::FileExtensionOf(c.name), c.ext) << c.name;
    // An empty extension looks up "*.", which must find no encoder.
    EXPECT_EQ(gdip.EncoderIndexOf(std::string("*.") + c.ext) >= 0, c.known) << c.name;
  }
  // Patterns of one encoder share its index, and different formats do not.
  EXPECT_EQ(gdip.EncoderIndexOf("*.jpg"), gdip.EncoderIndexOf("*.JPEG"));
  EXPECT_NE(gdip.EncoderIndexOf("*.png"), gdip.EncoderIndexOf("*.bmp"));
}

TEST_F(PictureExportTest, EveryFormatWritesThePictureAtItsSize) {
  cGdiPlus gdip;
  int errors = 0;
  // Counts Error notifications; every case here must succeed silently.
  gdip.Error = [&](std::int32_t, const std::string&) { ++errors; };
  struct Case {
    const char* name;
    const char* format;
    bool exact;  // lossless: every pixel comes back
  };
  const Case cases[] = {{"g.bmp", "bmp", true}, {"g.png", "png", true},   {"g.gif", "gif", true},
                        {"g.tif", "tiff", true}, {"g.jpg", "jpeg", false}, {"g.JPEG", "jpeg", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(gdip.ImageToFile(image, Path(c.name), 85));
    QImageReader reader(QString::fromStdString(Path(c.name)));
    EXPECT_EQ(reader.format(), QByteArray(c.format));
    const QImage back = reader.read().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(back.size(), image.size());
    // BMP, PNG, TIFF and GIF must match exactly; GIF can, because three colours fit a colour map
    // without reduction.
    if (c.exact) {
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          ASSERT_EQ(back.pixel(x, y), image.pixel(x, y)) << x << "," << y;
    } else {
      // JPEG only has to keep the colours roughly: the block at (5, 5) stays red, and the white at
      // (30, 25) keeps a high blue value.
      EXPECT_GT(qRed(back.pixel(5, 5)), 200);   // the red block
      EXPECT_LT(qGreen(back.pixel(5, 5)), 60);
      EXPECT_GT(qBlue(back.pixel(30, 25)), 200);  // white ground
    }
  }
  EXPECT_EQ(errors, 0);
}

// The quality sets the JPEG quantisers: at 85 the first luminance divisor of
// the standard table (16) is scaled by 30 %, giving 5; the writer's own
// default (75) gives 8.
TEST_F(PictureExportTest, JpegGetsTheQualityByTheLetterJ) {
  cGdiPlus gdip;
  // Both spellings take the quality, since only the first letter is checked; at 50 the standard
  // divisor 16 stays unscaled.
  ASSERT_TRUE(gdip.ImageToFile(image, Path("q.jpg"), 85));
  ASSERT_TRUE(gdip.ImageToFile(image, Path("q.JPEG"), 85));
  ASSERT_TRUE(gdip.ImageToFile(image, Path("q50.jpg"), 50));
  EXPECT_EQ(FirstLuminanceQuantiser(Path("q.jpg")), 5);
  EXPECT_EQ(FirstLuminanceQuantiser(Path("q.JPEG")), 5);
  EXPECT_EQ(FirstLuminanceQuantiser(Path("q50.jpg")), 16);
}

TEST_F(PictureExportTest, UnknownOrMissingExtensionsWriteNothingAndRaiseNothing) {
  cGdiPlus gdip;
  int errors = 0;
  gdip.Error = [&](std::int32_t, const std::string&) { ++errors; };
  // "dir.d/graph" has a dot only in its folder, so it counts as having no extension.
  for (const char* name : {"graph", "graph.xyz", "dir.d/graph"}) {
    EXPECT_FALSE(gdip.ImageToFile(image, Path(name), 85)) << name;
    // No file may appear, since an unknown extension returns before any file is opened.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path(name)))) << name;
  }
  EXPECT_EQ(errors, 0);
}

TEST_F(PictureExportTest, AFailedWriteRaisesTheErrorAndKeepsNoFile) {
  cGdiPlus gdip;
  std::vector<std::pair<std::int32_t, std::string>> raised;
  gdip.Error = [&](std::int32_t s, const std::string& t) { raised.emplace_back(s, t); };
  // The folder "missing" does not exist, so opening fails; the PNG path and the GIF path must
  // raise the same status.
  for (const char* name : {"missing/g.png", "missing/g.gif"}) {
    EXPECT_FALSE(gdip.ImageToFile(image, Path(name), 85)) << name;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path(name))));
  }
  ASSERT_EQ(raised.size(), 2u);
  // 7 is kStatusWin32Error, the status for any open failure other than a permissions error.
  EXPECT_EQ(raised[0], std::make_pair(std::int32_t{7}, std::string("Win32 Error")));
  EXPECT_EQ(raised[1], raised[0]);

  raised.clear();
  // A null image with a known extension raises kStatusInvalidParameter rather than returning
  // silently.
  EXPECT_FALSE(gdip.ImageToFile(QImage(), Path("empty.png"), 85));
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].second, "Invalid Parameter");
}

TEST(GdiErrorStringTest, StatusTexts) {
  // Checks the bounds on both sides: 0, 21 and -1 fall outside 1..20.
  const std::pair<int, const char*> cases[] = {{0, "Unknown GDI+ Error"}, {1, "Generic Error"},
                                               {7, "Win32 Error"},        {12, "Access Denied"},
                                               {13, "Unknown Image Format"}, {20, "Property Not Supported"},
                                               {21, "Unknown GDI+ Error"}, {-1, "Unknown GDI+ Error"}};
  for (const auto& [status, text] : cases) EXPECT_EQ(cGdiPlus::GdiErrorString(status), text) << status;
}

// More colours than a GIF holds still give a picture of the right size.
TEST_F(PictureExportTest, GifOfManyColoursIsReduced) {
  QImage ramp(300, 4, QImage::Format_RGB32);
  for (int x = 0; x < 300; ++x)
    for (int y = 0; y < 4; ++y) ramp.setPixel(x, y, qRgb(x % 256, (x * 7) % 256, y * 60));
  ASSERT_EQ(WriteGif(ramp, Path("ramp.gif")), kStatusOk);
  const QImage back(QString::fromStdString(Path("ramp.gif")));
  EXPECT_EQ(back.size(), ramp.size());
}

}  // namespace
}  // namespace qv
