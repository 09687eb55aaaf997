#include "mainwindow/instrument_tables.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "link/engine.h"
#include "link/serial_link.h"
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

// The EEPROM reads, one block after its own ready probe. A block's reply is
// believed only once the instrument's next answer came alone: the next
// block's probe checks it (at no cost), the last one gets a closing probe.
// So each block's values are stored only then, by the step the caller hands
// over with it.
class BlockReads {
 public:
  BlockReads(SerialLink& link, Progress& progress) : link_(link), progress_(progress) {}
  // Empty optional: the probe went unanswered, or found the block before not
  // whole (that block's values are not stored). A reply of the wrong length
  // is returned as it came. The progress so far is on the screen when it
  // returns.
  std::optional<std::string> Read(int n, double address, double timeoutMs) {
    link_.CheckReady(first_ ? ProbeLine::Clear : ProbeLine::Check);
    first_ = false;
    if (!Proven()) {
      progress_.Show();
      return std::nullopt;
    }
    link_.SendString("P" + std::string(1, static_cast<char>(n)) + AddressBytes(static_cast<long>(address)));
    std::string reply = link_.ReadUnclosedReply(n, timeoutMs, {[this](std::size_t) { progress_.Show(); }});
    progress_.Show();
    return reply;
  }
  // What stores the block just read, once it is proven whole; after what was
  // handed over for it before.
  void StoreWhenWhole(std::function<void()> store) {
    if (!store_) {
      store_ = std::move(store);
      return;
    }
    store_ = [first = std::move(store_), then = std::move(store)] {
      first();
      then();
    };
  }
  // The closing probe of the last block; false when it was not whole.
  bool Close() {
    link_.CloseReply();
    return Proven();
  }

 private:
  bool Proven() {
    std::function<void()> store = std::move(store_);
    store_ = nullptr;
    if (link_.NoResponse()) return false;
    if (store) store();
    return true;
  }

  SerialLink& link_;
  Progress& progress_;
  bool first_ = true;
  std::function<void()> store_;
};

bool ReadLevelTable(Engine& e, double address, CheckedArray2<double, 1, 149, 0, 31>& table, int progressBase,
                    Progress& progress, BlockReads& reads) {
  const double offset = e.s.instrument.LevelTableOffset;
  double a = address;
  for (int i = 1; i <= 149; i += 2) {
    const auto reply = reads.Read(64, a, 200);
    if (!reply) {
      Fail("No Response. Re-start Program.", "Set Synth Level");
      return false;
    }
    if (reply->size() != 64) {
      Fail("Link Error. Re-start Program.", "Set Synth Level");
      return false;
    }
    reads.StoreWhenWhole([&table, offset, i, block = *reply] {
      for (int j = 0; j <= 31; ++j) table(i, j) = Byte(block, j + 1) - offset;
      // The last read fills cell 149 only.
      if (i < 149)
        for (int j = 0; j <= 31; ++j) table(i + 1, j) = Byte(block, j + 33) - offset;
    });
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
  BlockReads reads(e.link, progress);
  if (!ReadLevelTable(e, ins.EepromLevel1Addr, ins.LevelTable1, 0, progress, reads)) return;
  if (!ReadLevelTable(e, ins.EepromLevel2Addr, ins.LevelTable2, 25, progress, reads)) return;

  std::string file;
  file.reserve(6141 * 10);
  double a = ins.EepromRxCalAddr;
  for (int i = 1; i <= 77; ++i) {
    const auto reply = reads.Read(120, a, 200);
    if (!reply) return Fail("No Response", "Read RX Cal Data");
    if (reply->size() != 120) return Fail("Link Error. Re-start Program.", "Read RX Cal Data");
    reads.StoreWhenWhole([&file, i, block = *reply] {
      for (int j = 1; j <= 118; j += 3) {
        if (i < 77 || j < 91) {
          const double w = 256.0 * Byte(block, j + 1) + Byte(block, j + 2);
          file += PrintNumber(w / 10) + "\r\n";
          file += PrintNumber(Byte(block, j) * 4.0 / 255.0 - 18) + "\r\n";
        } else if (j == 91) {
          file += PrintNumber(Byte(block, j)) + "\r\n";
        }
      }
    });
    if (i % 5 == 0) progress.Set(50 + i * 50 / 77);
    a += 120;
  }
  // The file is written once its last block is proven whole, by the probe
  // of the dc read, before that read goes out.
  reads.StoreWhenWhole([&file, &rxCalFile, &folderMissing] {
    std::string error;
    if (!ReplaceFileAtomically(rxCalFile, file, &error)) {
      if (!EnsureFolder(rxCalFile.parent_path())) {
        folderMissing();
      } else if (!ReplaceFileAtomically(rxCalFile, file, &error)) {
        MsgBox("Cannot write " + rxCalFile.string() + ": " + error, MsgButtons::OK, MsgStyle::Exclamation,
               "Read RX Cal Data");
      }
    }
  });

  const auto dc = reads.Read(1, ins.EepromRxDcAddr, 100);
  if (!dc) return Fail("No Response", "Read RX dc Off Correction");
  if (dc->size() != 1) return Fail("Link Error. Re-start Program.", "Read RX dc Off Corr");
  reads.StoreWhenWhole([&ins, value = Byte(*dc, 1)] { ins.RxDcOffsetCorr = static_cast<float>((value - 128) / 10.0); });
  if (!reads.Close()) return Fail("No Response", "Read RX dc Off Correction");
}

}  // namespace qv
