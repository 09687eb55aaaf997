/*
 * Saves a QImage to a file whose extension picks the encoder. Five formats are filtered to those
 * that can be written, and their name patterns are flattened into a map from upper-cased pattern
 * to encoder index. ImageToFile looks up the extension and encodes the whole picture into memory:
 * GIF through giflib in WriteGif, the other formats through QImageWriter. Only then does it open
 * the target through QSaveFile, so a failed encoding never touches the file. Failures return false
 * and, except for an unknown extension, also reach the Error callback with a status and its text.
 */
#include "graph/picture_export.h"

#include <gif_lib.h>

#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>
#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/controls.h"

namespace qv {

namespace {

// Opens the target for writing; the status of a failure to open it.
std::int32_t OpenStatus(QSaveFile& f) {
  if (f.open(QIODevice::WriteOnly)) return kStatusOk;
  // A folder that does not exist, as in "missing/g.png", fails with another error and so gives
  // kStatusWin32Error (7).
  return f.error() == QFileDevice::PermissionsError ? kStatusAccessDenied : kStatusWin32Error;
}

// QSaveFile writes to a temporary file that replaces the target only on commit, so cancelling
// after a short write keeps the old file, or leaves none.
std::int32_t Commit(QSaveFile& f, const QByteArray& bytes) {
  if (f.write(bytes) != bytes.size()) {
    f.cancelWriting();
    return kStatusWin32Error;
  }
  return f.commit() ? kStatusOk : kStatusWin32Error;
}

// giflib output callback: gif->UserData is the QByteArray passed to EGifOpen, so the whole GIF
// stream collects in memory; returning len reports every byte as taken.
int GifWrite(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<QByteArray*>(gif->UserData);
  out->append(reinterpret_cast<const char*>(data), len);
  return len;
}

// The GIF stream of an 8-bit indexed image; false when giflib refuses it.
bool EncodeGif(const QImage& indexed, QByteArray& out) {
  int err = 0;
  GifFileType* gif = EGifOpen(&out, GifWrite, &err);
  if (!gif) return false;
  // A colour map must hold a power of two entries.
  const QList<QRgb> table = indexed.colorTable();
  // Smallest power of two, at least 2, that is not below the colour count: 3 colours give 4 and
  // 256 give 256; entries past the table stay black.
  int size = 2;
  while (size < table.size()) size *= 2;
  std::vector<GifColorType> colours(static_cast<size_t>(size), GifColorType{0, 0, 0});
  for (qsizetype i = 0; i < table.size(); ++i)
    colours[static_cast<size_t>(i)] = GifColorType{static_cast<GifByteType>(qRed(table[i])),
                                                   static_cast<GifByteType>(qGreen(table[i])),
                                                   static_cast<GifByteType>(qBlue(table[i]))};
  ColorMapObject* map = GifMakeMapObject(size, colours.data());
  bool ok = map != nullptr;
  int bits = 1;
  while ((1 << bits) < size) ++bits;
  const int w = indexed.width(), h = indexed.height();
  ok = ok && EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK;
  ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<size_t>(w));
  for (int y = 0; ok && y < h; ++y) {
    const uchar* row = indexed.constScanLine(y);
    std::copy(row, row + w, line.begin());
    ok = EGifPutLine(gif, line.data(), w) == GIF_OK;
  }
  // Closing writes the trailer and releases gif whether or not the earlier steps succeeded; the
  // map is freed separately afterwards.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (map) GifFreeMapObject(map);
  return ok;
}

}  // namespace

std::int32_t WriteGif(const QImage& image, const std::string& fileName) {
  if (image.isNull()) return kStatusInvalidParameter;
  // Exact colours when there are at most 256 of them, else the nearest of a
  // colour cube; no dithering, so lines and texts stay clean.
  const QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  QByteArray bytes;
  // Encoding comes before the file is opened, so a refused image creates no file.
  if (!EncodeGif(indexed, bytes)) return kStatusGenericError;
  QSaveFile f(QString::fromStdString(fileName));
  const std::int32_t st = OpenStatus(f);
  if (st != kStatusOk) return st;
  return Commit(f, bytes);
}

cGdiPlus::cGdiPlus() { LoadEncoders(); }

// The encoders and their name patterns, in the order the platform lists them.
void cGdiPlus::LoadEncoders() {
  encoders_ = {{"bmp", "*.BMP;*.DIB;*.RLE"},
               {"jpeg", "*.JPG;*.JPEG;*.JPE;*.JFIF"},
               {"gif", "*.GIF"},
               {"tiff", "*.TIF;*.TIFF"},
               {"png", "*.PNG"}};
  const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
  extensions_.clear();
  // Walks from the last encoder to the first; because emplace leaves an existing key alone, a
  // pattern listed twice would map to the later encoder. Formats the writer lacks get no keys, so
  // their extensions count as unknown.
  for (int i = static_cast<int>(encoders_.size()) - 1; i >= 0; --i) {
    const Encoder& e = encoders_[static_cast<size_t>(i)];
    // GIF has its own writer; any other format needs Qt's.
    if (e.format != "gif" && !writable.contains(QByteArray::fromStdString(e.format))) continue;
    AddExtensionKeys(e.patterns, ';', i);
  }
}

void cGdiPlus::AddExtensionKeys(const std::string& list, char separator, int index) {
  // Splits at every separator: "*.TIF;*.TIFF" gives two pieces, and "*.PNG;" gives "*.PNG" and "".
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = list.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(list.substr(start));
      break;
    }
    pieces.push_back(list.substr(start, at - start));
    start = at + 1;
  }
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Only the last piece is trimmed, and it is dropped when empty, so a trailing separator adds
    // no key.
    std::string key = i + 1 < pieces.size() ? pieces[i] : Trim(pieces[i]);
    if (i + 1 == pieces.size() && key.empty()) continue;
    extensions_.emplace(Upper(key), index);  // the first encoder listing a pattern keeps it
  }
}

int cGdiPlus::EncoderIndexOf(const std::string& key) const {
  // Keys are stored upper-cased, so "*.png", "*.Png" and "*.PNG" all find the png encoder.
  const auto it = extensions_.find(Upper(key));
  return it == extensions_.end() ? -1 : it->second;
}

std::string cGdiPlus::FileExtensionOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  // A dot followed by a slash or backslash belongs to a folder: "C:\my.folder\graph" gives "",
  // while "graph.tar.gz" gives "gz".
  if (name.find_first_of("\\/", dot) != std::string::npos) return {};
  return name.substr(dot + 1);
}

void cGdiPlus::RaiseError(std::int32_t status) {
  if (Error) Error(status, GdiErrorString(status));
}

bool cGdiPlus::PictureBoxToFile(const PictureBox& pic, const std::string& sFilename, std::int32_t lQuality) {
  return ImageToFile(pic.Picture(), sFilename, lQuality);
}

bool cGdiPlus::ImageToFile(const QImage& image, const std::string& sFilename, std::int32_t lQuality) {
  const std::string ext = FileExtensionOf(sFilename);
  const int index = EncoderIndexOf("*." + ext);
  // An unknown or missing extension returns before the image is checked and raises nothing;
  // "graph" looks up "*.", which no encoder lists.
  if (index < 0) return false;
  if (image.isNull()) {
    RaiseError(kStatusInvalidParameter);
    return false;
  }
  const Encoder& enc = encoders_[static_cast<size_t>(index)];
  std::int32_t status = kStatusOk;
  if (enc.format == "gif") {
    status = WriteGif(image, sFilename);
  } else {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray::fromStdString(enc.format));
    // ext is not empty here, because "*." matches no key; any extension starting with j or J, such
    // as jpg, jpeg or jfif, gets lQuality.
    if (Upper(ext[0]) == 'J') writer.setQuality(lQuality);
    if (!writer.write(image)) {
      status = kStatusGenericError;
    } else {
      QSaveFile f(QString::fromStdString(sFilename));
      status = OpenStatus(f);
      if (status == kStatusOk) status = Commit(f, bytes);
    }
  }
  if (status != kStatusOk) {
    RaiseError(status);
    return false;
  }
  return true;
}

std::string cGdiPlus::GdiErrorString(std::int32_t lError) {
  static const char* const kTexts[] = {"Generic Error",
                                       "Invalid Parameter",
                                       "Out Of Memory",
                                       "Object Busy",
                                       "Insufficient Buffer",
                                       "Not Implemented",
                                       "Win32 Error",
                                       "Wrong State",
                                       "Aborted",
                                       "File Not Found",
                                       "Value Overflow",
                                       "Access Denied",
                                       "Unknown Image Format",
                                       "FontFamily Not Found",
                                       "FontStyle Not Found",
                                       "Not TrueType Font",
                                       "Unsupported Gdiplus Version",
                                       "Gdiplus Not Initialized",
                                       "Property Not Found",
                                       "Property Not Supported"};
  // Codes 1 to 20 index the table from its first entry: 7 gives "Win32 Error" and 12 gives "Access
  // Denied"; 0, negatives and anything above 20 give the fallback.
  if (lError >= 1 && lError <= 20) return kTexts[lError - 1];
  return "Unknown GDI+ Error";
}

}  // namespace qv
