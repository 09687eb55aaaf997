#include "mainwindow/instrument_tables.h"

#include "link/engine.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

void Fail(const std::string& text, const std::string& title) {
  MsgBox(text, MsgButtons::OK, MsgStyle::Critical, title);
}

int Byte(const std::string& reply, int oneBased) {
  return static_cast<unsigned char>(reply[static_cast<size_t>(oneBased - 1)]);
}

// The progress shown to the user. Painting it takes a few milliseconds of
// screen traffic, so a new value is shown while the next block's reply is on
// the line instead of between two exchanges.
class Progress {
 public:
  explicit Progress(const std::function<void(int)>& show) : show_(show) {}
  void Set(int value) { pending_ = value; }
  void Show() {
    if (pending_ < 0) return;
    const int v = pending_;
    pending_ = -1;
    show_(v);
  }

 private:
  const std::function<void(int)>& show_;
  int pending_ = -1;
};

// One EEPROM read after its own ready probe. Empty optional: the probe went
// unanswered; a reply of the wrong length is returned as it came. The
// progress so far is on the screen when it returns.
std::optional<std::string> ReadBlock(SerialLink& link, int n, double address, double timeoutMs, Progress& progress) {
  link.CheckReady();
  if (link.NoResponse()) {
    progress.Show();
    return std::nullopt;
  }
  link.SendString("P" + std::string(1, static_cast<char>(n)) + AddressBytes(static_cast<long>(address)));
  std::string reply = link.ReadReply(n, timeoutMs, {[&progress](std::size_t) { progress.Show(); }});
  progress.Show();
  return reply;
}

bool ReadLevelTable(Engine& e, double address, CheckedArray2<double, 1, 149, 0, 31>& table, int progressBase,
                    Progress& progress) {
  const double offset = e.s.instrument.LevelTableOffset;
  double a = address;
  for (int i = 1; i <= 149; i += 2) {
    const auto reply = ReadBlock(e.link, 64, a, 200, progress);
    if (!reply) {
      Fail("No Response. Re-start Program.", "Set Synth Level");
      return false;
    }
    if (reply->size() != 64) {
      Fail("Link Error. Re-start Program.", "Set Synth Level");
      return false;
    }
    for (int j = 0; j <= 31; ++j) table(i, j) = Byte(*reply, j + 1) - offset;
    // The last read fills cell 149 only.
    if (i < 149)
      for (int j = 0; j <= 31; ++j) table(i + 1, j) = Byte(*reply, j + 33) - offset;
    if (i % 5 == 0) progress.Set(progressBase + i * 25 / 149);
    a += 64;
  }
  return true;
}

}  // namespace

void ReadInstrumentCalData(Engine& e, const std::filesystem::path& rxCalFile,
                           const std::function<void(int)>& showProgress, const std::function<void()>& folderMissing) {
  Instrument& ins = e.s.instrument;
  e.link.EnsurePortOpen();
  showProgress(0);
  Progress progress(showProgress);
  if (!ReadLevelTable(e, ins.EepromLevel1Addr, ins.LevelTable1, 0, progress)) return;
  if (!ReadLevelTable(e, ins.EepromLevel2Addr, ins.LevelTable2, 25, progress)) return;

  std::string file;
  file.reserve(6141 * 10);
  double a = ins.EepromRxCalAddr;
  for (int i = 1; i <= 77; ++i) {
    const auto reply = ReadBlock(e.link, 120, a, 200, progress);
    if (!reply) return Fail("No Response", "Read RX Cal Data");
    if (reply->size() != 120) return Fail("Link Error. Re-start Program.", "Read RX Cal Data");
    for (int j = 1; j <= 118; j += 3) {
      if (i < 77 || j < 91) {
        const double w = 256.0 * Byte(*reply, j + 1) + Byte(*reply, j + 2);
        file += PrintNumber(w / 10) + "\r\n";
        file += PrintNumber(Byte(*reply, j) * 4.0 / 255.0 - 18) + "\r\n";
      } else if (j == 91) {
        file += PrintNumber(Byte(*reply, j)) + "\r\n";
      }
    }
    if (i % 5 == 0) progress.Set(50 + i * 50 / 77);
    a += 120;
  }
  std::string error;
  if (!ReplaceFileAtomically(rxCalFile, file, &error)) {
    if (!EnsureFolder(rxCalFile.parent_path())) {
      folderMissing();
    } else if (!ReplaceFileAtomically(rxCalFile, file, &error)) {
      MsgBox("Cannot write " + rxCalFile.string() + ": " + error, MsgButtons::OK, MsgStyle::Exclamation,
             "Read RX Cal Data");
    }
  }

  const auto dc = ReadBlock(e.link, 1, ins.EepromRxDcAddr, 100, progress);
  if (!dc) return Fail("No Response", "Read RX dc Off Correction");
  if (dc->size() != 1) return Fail("Link Error. Re-start Program.", "Read RX dc Off Corr");
  ins.RxDcOffsetCorr = static_cast<float>((Byte(*dc, 1) - 128) / 10.0);
}

}  // namespace qv
