/*
 * Backs up the analyser's 32768-byte EEPROM to a text file over the serial link and writes such a
 * file back to the instrument, in 128-byte blocks. The free functions turn an image into the
 * ".bak" text and back, and check that the last byte holds the sum of all the others. EepromBk
 * reads 256 blocks with "P" requests, checks the sum, replaces the file and then parses it again
 * to compare it with the image. EepromRest parses and checks a file before it sends any "EE"
 * block. Both windows use the main window's serial link and the bar-and-buttons layout built by
 * MakeButtons.
 */
#include "tools/eeprom_service.h"

#include <QVBoxLayout>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/engine.h"
#include "link/serial_link.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr const char* kDefaultTitle = "Quorview2";
constexpr const char* kBackupTitle = "Eeprom Backup";
constexpr const char* kFilter = "All Files (*.*)|*.*|bak_files(*.bak)|*.bak|";
constexpr const char* kInvalid = "Invalid data or file. Aborting.";
// 32768 / 128 gives 256 blocks, numbered 1 to 256 by the loops below.
constexpr int kBlocks = kEepromSize / kEepromBlock;
// 32768 values at eight per line give the 4096 lines of a backup file.
constexpr int kValuesPerLine = 8;
// The text of the 32 KB image is under 200 kilobytes.
constexpr std::size_t kBackupMaxBytes = std::size_t{4} << 20;

// Address bytes of a block: count, high byte, low byte.
std::string BlockHeader(int address) {
  // For example, block 4 starts at address 384, so its header is the byte 128 followed by the
  // address bytes of 384.
  return std::string(1, static_cast<char>(kEepromBlock)) + AddressBytes(address);
}

// The bar moves every fifth block only, as the transfer never yields.
void ShowProgress(ProgressBar& bar, int block) {
  // For example, block 5 sets 5 * 100 / 256 = 1.95, truncated to 1. The last multiple of five is
  // 255, which gives 99, so the bar never shows 100.
  if (block % 5 != 0) return;
  // The division is done in float so that the fraction is kept until the final cast.
  bar.SetValue(static_cast<int>(static_cast<float>(block) * 100.0f / kBlocks));
  bar.repaint();
}

// Both windows use this dialog: it has the ".bak" filter and opens in the program folder.
FileDialogRequest BakDialog() {
  FileDialogRequest r;
  r.filter = kFilter;
  r.filterIndex = 2;
  r.initialDir = ProgramFolder().string();
  return r;
}

// The three widgets are returned through the reference parameters, so the caller's member pointers
// are set. All of them are parented to w and stacked as bar, first button, second button.
void MakeButtons(Window* w, CommandButton*& c1, CommandButton*& c2, ProgressBar*& bar, const char* caption1,
                    const char* tip1) {
  c1 = new CommandButton(caption1, w, tip1);
  c2 = new CommandButton("Exit / Abort", w);
  bar = new ProgressBar(w);
  bar->setRange(0, 100);
  bar->SetValue(0);
  auto* v = new QVBoxLayout(w);
  v->addWidget(bar);
  v->addWidget(c1);
  v->addWidget(c2);
}

}  // namespace

// The sum leaves out the last byte (index 32767) because that byte holds the checksum. For
// example, bytes summing to 1000 give 1000 & 255 = 232. An image shorter than 32767 bytes makes
// at() throw std::out_of_range.
int EepromChecksum(const EepromImage& image) {
  unsigned sum = 0;
  for (int i = 0; i < kEepromSize - 1; ++i) sum += image.at(static_cast<std::size_t>(i));
  return static_cast<int>(sum & 255u);
}

bool EepromChecksumOk(const EepromImage& image) {
  // The size test comes first, so a wrong-sized image is refused before at() could throw on it.
  return image.size() == static_cast<std::size_t>(kEepromSize) && EepromChecksum(image) == image.back();
}

// Five characters per value is a reserve estimate only. Line n holds bytes n*8 to n*8+7.
std::string EepromImageText(const EepromImage& image) {
  std::string out;
  out.reserve(static_cast<std::size_t>(kEepromSize) * 5);
  for (int line = 0; line < kEepromSize / kValuesPerLine; ++line) {
    PrintLine p;
    for (int j = 0; j < kValuesPerLine; ++j) p.Number(image.at(static_cast<std::size_t>(line * kValuesPerLine + j)));
    out += p.str();
    out += "\r\n";
  }
  return out;
}

// Reading stops as soon as 32768 values are in, so any text after them is never examined.
std::optional<EepromImage> ParseEepromImageText(std::string_view text) {
  EepromImage image;
  image.reserve(kEepromSize);
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  bool needValue = false;  // a comma was read: a value must follow
  while (static_cast<int>(image.size()) < kEepromSize) {
    while (i < n && blank(text[i])) ++i;
    // If the text ends before the 32768th value, the file is short and nothing is returned.
    if (i >= n) return std::nullopt;
    // A comma between values is optional, because blanks alone also separate, so "1 2" and "1,2"
    // read alike. A comma before the first value is refused.
    if (text[i] == ',') {
      // Two separators in a row would be an empty field.
      if (needValue || image.empty()) return std::nullopt;
      needValue = true;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && !blank(text[j]) && text[j] != ',') ++j;
    const std::string_view field = text.substr(i, j - i);
    // The three-character limit refuses "0255" as well as longer numbers, and keeps value well
    // inside int.
    if (field.empty() || field.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : field) {
      // A sign, decimal point or letter fails here, so "-1", "1.5" and "a" are refused.
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // Three digits can reach 999, so values from 256 to 999 are refused here.
    if (value > 255) return std::nullopt;
    image.push_back(static_cast<std::uint8_t>(value));
    // A value clears the flag, so "1,2" passes while "1,,2" fails at its second comma.
    needValue = false;
    i = j;
  }
  return image;
}

// ---------------------------------------------------------------------------

EepromBk::EepromBk(Forms& forms) : Window("EEPROM Back Up"), forms_(forms) {
  MakeButtons(this, Command1, Command2, ProgressBar1, "Back Up", "Click to save internal EEPROM data to disk");
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
}

// Exit only hides the window; nothing is running by the time it can be clicked.
void EepromBk::Command2_Click() { hide(); }

void EepromBk::Command1_Click() {
  if (MsgBox("This will create a copy of EEPROM data to your hard disk. Continue?", MsgButtons::YesNo,
             MsgStyle::None, kDefaultTitle) != MsgResult::Yes)
    return;
  const std::optional<std::string> name = Messages().SaveFileName(BakDialog());
  // A cancelled or empty name closes the window before any block is read.
  if (!name || name->empty()) {
    hide();
    return;
  }
  // The window is repainted now, because the block loop below keeps control until it ends.
  repaint();

  SerialLink& link = forms_.form1().link();
  link.EnsurePortOpen();
  ProgressBar1->SetValue(0);
  // The image is zero-filled at full size so that each block is copied in place at its own
  // address.
  EepromImage image(kEepromSize, 0);
  for (int b = 1; b <= kBlocks; ++b) {
    // Block 1 starts at address 0 and block 256 at address 32640.
    const int address = (b - 1) * kEepromBlock;
    link.CheckReady();
    // Returning here leaves the window open, and no file has been written yet.
    if (link.NoResponse()) {
      MsgBox("No Response", MsgButtons::OK, MsgStyle::None, kDefaultTitle);
      return;
    }
    link.SendString("P" + BlockHeader(address));
    // The request asks for exactly 128 bytes; a reply of any other length aborts the backup before
    // anything is written.
    const std::string reply = link.ReadReply(kEepromBlock, 500);
    if (static_cast<int>(reply.size()) != kEepromBlock) {
      MsgBox("Link Error. Re-start Program.", MsgButtons::OK, MsgStyle::Critical, kBackupTitle);
      return;
    }
    for (int j = 0; j < kEepromBlock; ++j)
      image[static_cast<std::size_t>(address + j)] = static_cast<std::uint8_t>(reply[static_cast<std::size_t>(j)]);
    ShowProgress(*ProgressBar1, b);
  }

  const int sum = EepromChecksum(image);
  // The message shows the sum that was computed. The file chosen in the dialog is never written.
  if (sum != image.back()) {
    MsgBox("Incorrect CheckSum. Cannot Continue." + Format(sum, "##0"), MsgButtons::OK, MsgStyle::None,
           kDefaultTitle);
    return;
  }

  // The copy is the only one the engineer may ever have: it counts as saved
  // only once the file on disk reads back as the same image.
  const std::string text = EepromImageText(image);
  std::string error;
  // If the replacement fails, its error text is shown and no read-back is attempted.
  if (!ReplaceFileAtomically(*name, text, &error)) {
    MsgBox(error, MsgButtons::OK, MsgStyle::Exclamation, kBackupTitle);
  } else {
    // The read is capped at 4 MB; the text of one image is far below that.
    const std::optional<std::string> back = ReadWholeFile(*name, kBackupMaxBytes);
    const std::optional<EepromImage> reread = back ? ParseEepromImageText(*back) : std::nullopt;
    // The whole vector is compared. A file that cannot be read, cannot be parsed or differs from
    // the image only raises a warning, and the window still closes.
    if (!reread || *reread != image)
      MsgBox("The backup file " + *name + " does not read back as the EEPROM data.", MsgButtons::OK,
             MsgStyle::Exclamation, kBackupTitle);
  }
  hide();
}

// ---------------------------------------------------------------------------

EepromRest::EepromRest(Forms& forms) : Window("Restore EEPROM"), forms_(forms) {
  MakeButtons(this, Command1, Command2, ProgressBar1, "Start", "Click to restore EEPROM data from disk");
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
}

void EepromRest::Command2_Click() {
  // Exit is refused while Writing is set, which is only inside the block loop of Command1_Click.
  if (Writing) {
    MsgBox("Writing to EEPROM. Cannot Interrupt", MsgButtons::OK, MsgStyle::None, kDefaultTitle);
    return;
  }
  hide();
}

void EepromRest::Command1_Click() {
  if (MsgBox("This will restore the EEPROM data in your VNA from data in your hard disk. Continue?",
             MsgButtons::YesNo, MsgStyle::None, kDefaultTitle) != MsgResult::Yes)
    return;
  FileDialogRequest request = BakDialog();
  // The dialog proposes the file chosen last time.
  request.fileName = fileName_;
  // Only a file chosen this time is written: a cancel never falls back on
  // the file of an earlier restore, and ends the command as a missing file does.
  const std::optional<std::string> chosen = Messages().OpenFileName(request);
  // fileName_ changes only when a non-empty name comes back.
  if (chosen && !chosen->empty()) fileName_ = *chosen;
  repaint();

  // Nothing goes to the instrument unless the whole image is there and sound.
  std::optional<EepromImage> image;
  // image stays empty when no file was chosen, the file cannot be read, or its text does not
  // parse.
  if (chosen && !chosen->empty())
    if (const std::optional<std::string> text = ReadWholeFile(*chosen, kBackupMaxBytes)) image = ParseEepromImageText(*text);
  // The checksum rule means a file changed in one value fails unless its last byte is changed to
  // match.
  if (!image || !EepromChecksumOk(*image)) {
    Writing = false;
    MsgBox(kInvalid, MsgButtons::OK, MsgStyle::None, kDefaultTitle);
    return;
  }
  // Nothing has been sent to the instrument yet, so No leaves the instrument untouched.
  if (MsgBox("Data appears valid. Writing to EEPROM will take several minutes. Are you sure you want to continue?",
             MsgButtons::YesNo, MsgStyle::None, kDefaultTitle) != MsgResult::Yes)
    return;

  // Writing is cleared again on both the no-response return and the normal end.
  Writing = true;
  SerialLink& link = forms_.form1().link();
  link.EnsurePortOpen();
  ProgressBar1->SetValue(0);
  for (int b = 1; b <= kBlocks; ++b) {
    const int address = (b - 1) * kEepromBlock;
    // The probe also waits for the instrument to finish the previous block.
    link.CheckReady();
    if (link.NoResponse()) {
      MsgBox("No Response", MsgButtons::OK, MsgStyle::None, kDefaultTitle);
      Writing = false;
      return;
    }
    // The header goes out first, then the block's 128 bytes, each sent as its own one-character
    // string.
    link.SendString("EE" + BlockHeader(address));
    for (int j = 0; j < kEepromBlock; ++j)
      link.SendString(std::string(1, static_cast<char>((*image)[static_cast<std::size_t>(address + j)])));
    ShowProgress(*ProgressBar1, b);
  }
  Writing = false;
  hide();
}

}  // namespace qv
