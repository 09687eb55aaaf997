#pragma once
// Saving the graph picture as an image file, the format chosen by the file
// name's extension: BMP, PNG, JPEG (with a quality), TIFF and GIF. One
// instance lives as long as the main window.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QImage>

namespace qv {

class PictureBox;

class cGdiPlus {
 public:
  cGdiPlus();

  // Writes the picture box's committed picture (`Picture`) to `sFilename`.
  // False, and nothing written, when no encoder serves the extension; false
  // with the Error notification when encoding or writing fails. lQuality is
  // used only for extensions starting with J.
  bool PictureBoxToFile(const PictureBox& pic, const std::string& sFilename, std::int32_t lQuality);
  // The same for an image.
  bool ImageToFile(const QImage& image, const std::string& sFilename, std::int32_t lQuality);
  // Text of a status code (1..20), "Unknown GDI+ Error" otherwise.
  static std::string GdiErrorString(std::int32_t lError);

  // Raised with the failing status and its text.
  std::function<void(std::int32_t lGdiError, const std::string& sErrorDesc)> Error;

  // The text after the last "." of a name; empty without one or when a
  // folder separator follows it.
  static std::string FileExtensionOf(const std::string& name);
  // Encoder index for a pattern such as "*.png" (case ignored), -1 when none.
  int EncoderIndexOf(const std::string& key) const;

 private:
  struct Encoder {
    std::string format;    // writer format: "bmp", "png", "jpeg", "tiff", "gif"
    std::string patterns;  // "*.JPG;*.JPEG;..."
  };
  void LoadEncoders();
  void AddExtensionKeys(const std::string& list, char separator, int index);
  void RaiseError(std::int32_t status);

  std::vector<Encoder> encoders_;
  std::map<std::string, int> extensions_;  // upper-cased pattern -> encoder
};

// Status codes the picture object reports.
enum PictureStatus : std::int32_t {
  kStatusOk = 0,
  kStatusGenericError = 1,
  kStatusInvalidParameter = 2,
  kStatusWin32Error = 7,
  kStatusAccessDenied = 12,
  kStatusUnknownImageFormat = 13,
};

// Writes `image` as a GIF of at most 256 colours (exact when the image has no
// more). Returns a status code of the table above.
std::int32_t WriteGif(const QImage& image, const std::string& fileName);

}  // namespace qv
