#pragma once
// The images of a PDF file as Qt's printer writes them, for tests that check
// what reached the paper: each image's dictionary and its pixels.

#include <QByteArray>
#include <QImage>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>
#include <vector>

namespace qv::testing {

struct PdfImage {
  QByteArray dictionary, stream;

  int Number(const char* key) const {
    const QRegularExpressionMatch m =
        QRegularExpression(QString("/%1 (\\d+)").arg(key)).match(QString::fromLatin1(dictionary));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  }
  bool Lossy() const { return dictionary.contains("/DCTDecode"); }
  // The pixels of a lossless 8-bit RGB image; a null image for any other.
  QImage Rgb() const {
    const int w = Number("Width"), h = Number("Height");
    if (Lossy() || w <= 0 || h <= 0 || Number("BitsPerComponent") != 8 || !dictionary.contains("/DeviceRGB"))
      return {};
    QByteArray data = stream;
    if (dictionary.contains("/FlateDecode")) {
      // zlib data; Qt's reader wants the size it unpacks to in front of it.
      QByteArray sized(4, '\0');
      qToBigEndian<quint32>(static_cast<quint32>(w) * h * 3, sized.data());
      data = qUncompress(sized + data);
    }
    if (data.size() != static_cast<qsizetype>(w) * h * 3) return {};
    QImage out(w, h, QImage::Format_RGB32);
    const auto* px = reinterpret_cast<const uchar*>(data.constData());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x, px += 3) out.setPixel(x, y, qRgb(px[0], px[1], px[2]));
    return out;
  }
};

inline std::vector<PdfImage> ImagesOf(const QByteArray& pdf) {
  std::vector<PdfImage> out;
  for (qsizetype at = pdf.indexOf("/Subtype /Image"); at >= 0; at = pdf.indexOf("/Subtype /Image", at + 1)) {
    const qsizetype open = pdf.lastIndexOf("<<", at), close = pdf.indexOf(">>", at);
    const qsizetype begin = pdf.indexOf("stream", close) + 6;
    const qsizetype dataStart = begin + (pdf.at(begin) == '\r' ? 2 : 1);
    const qsizetype end = pdf.indexOf("endstream", dataStart);
    out.push_back({pdf.mid(open, close - open), pdf.mid(dataStart, end - dataStart)});
  }
  return out;
}

}  // namespace qv::testing
