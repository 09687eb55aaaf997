#include "link/eeprom_tables.h"

#include <algorithm>
#include <string>
#include <utility>

#include "link/instrument_reads.h"
#include "link/state.h"
#include "platform/messages.h"

namespace qv {

namespace {

struct BlockMessages {
  const char* noAnswer;
  const char* noAnswerTitle;
  const char* linkError;
  const char* linkErrorTitle;
};

constexpr BlockMessages kLevelMessages{"No Response. Re-start Program.", "Set Synth Level",
                                       "Link Error. Re-start Program.", "Set Synth Level"};
constexpr BlockMessages kRxMessages{"No Response", "Read RX Cal Data", "Link Error. Re-start Program.",
                                    "Read RX Cal Data"};
constexpr BlockMessages kDcMessages{"No Response", "Read RX dc Off Correction", "Link Error. Re-start Program.",
                                    "Read RX dc Off Corr"};

constexpr double kBlockReplyMs = 200;
constexpr double kDcReplyMs = 100;
constexpr int kLevelCells = 149;
constexpr int kRxBlocks = 77;
constexpr int kRxBlockBytes = 120;

void Fail(const char* text, const char* title) { MsgBox(text, MsgButtons::OK, MsgStyle::Critical, title); }

int Byte(const std::string& reply, int oneBased) {
  return static_cast<unsigned char>(reply[static_cast<std::size_t>(oneBased - 1)]);
}

// The progress shown to the user. Painting it takes a few milliseconds of
// screen traffic, so a new value is shown while the next block's reply is on
// the line instead of between two exchanges.
class Progress {
 public:
  explicit Progress(const std::function<void(int)>& show) : show_(show) {}
  void Set(int value) {
    if (show_) pending_ = value;
  }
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

// The blocks, each after its own ready probe. A block's reply is believed
// only once the instrument's next answer came alone: the next block's probe
// checks it (at no cost), the last one gets a closing probe. So each block's
// values are stored only then, by the step handed over with it.
class BlockChain {
 public:
  BlockChain(const BlockExchange& x, Progress& progress) : x_(x), progress_(progress) {}

  // Reads `count` bytes at `address`; `store` receives them once they are
  // proven whole. False (after the message) when the reads must stop.
  bool Read(int count, double address, double timeoutMs, const BlockMessages& m,
            std::function<void(const std::string&)> store) {
    if (!Probe(m)) return false;
    x_.send("P" + std::string(1, static_cast<char>(count)) + AddressBytes(static_cast<long>(address)));
    ReplyWait wait;
    wait.progress = [this](std::size_t) { progress_.Show(); };
    CollectedReply r = x_.read(count, timeoutMs, wait);
    progress_.Show();
    last_ = &m;
    if (r.Failed() || r.bytes.size() != static_cast<std::size_t>(count)) {
      Fail(m.linkError, m.linkErrorTitle);
      return false;
    }
    pending_ = [store = std::move(store), bytes = std::move(r.bytes)] { store(bytes); };
    return true;
  }
  // Runs `step` once the block just read is proven whole, after its store.
  void Then(std::function<void()> step) {
    pending_ = [first = std::move(pending_), then = std::move(step)] {
      first();
      then();
    };
  }
  // The closing probe of the last block.
  bool Close() { return Probe(*last_); }

 private:
  // The probe before the next exchange, which closes the block before it.
  // An unanswered probe gets the message of what comes next; a block that
  // was not whole, its own.
  bool Probe(const BlockMessages& next) {
    const ReplyClosing closing = x_.probe(last_ ? ProbeLine::Check : ProbeLine::Clear);
    progress_.Show();
    std::function<void()> store = std::exchange(pending_, nullptr);
    if (closing == ReplyClosing::Whole) {
      if (store) store();
      return true;
    }
    if (closing == ReplyClosing::NotWhole && last_) Fail(last_->linkError, last_->linkErrorTitle);
    else Fail(next.noAnswer, next.noAnswerTitle);
    return false;
  }

  const BlockExchange& x_;
  Progress& progress_;
  const BlockMessages* last_ = nullptr;
  std::function<void()> pending_;
};

bool ReadLevelTable(BlockChain& chain, double address, double offset, int blockBytes,
                    CheckedArray2<double, 1, 149, 0, 31>& table, int progressBase, Progress& progress) {
  const int cells = std::max(blockBytes / 32, 1);
  double a = address;
  for (int i = 1; i <= kLevelCells; i += cells) {
    const bool read = chain.Read(blockBytes, a, kBlockReplyMs, kLevelMessages, [&table, offset, i, cells](const std::string& r) {
      // The last read may reach past cell 149: the rest of it is not used.
      for (int cell = i; cell < i + cells && cell <= kLevelCells; ++cell)
        for (int k = 0; k <= 31; ++k) table(cell, k) = Byte(r, (cell - i) * 32 + k + 1) - offset;
    });
    if (!read) return false;
    if (i % 5 == 0) progress.Set(progressBase + i * 25 / kLevelCells);
    a += blockBytes;
  }
  return true;
}

}  // namespace

BlockExchange LinkBlockExchange(SerialLink& link) {
  BlockExchange x;
  x.probe = [&link](ProbeLine line) { return link.CheckReady(line); };
  x.send = [&link](std::string_view text) { link.SendString(text); };
  x.read = LinkReader(link, false);
  return x;
}

bool ReadEepromTables(const BlockExchange& x, Instrument& ins, const TableReads& how) {
  Progress progress(how.progress);
  BlockChain chain(x, progress);
  const double offset = ins.LevelTableOffset;
  if (!ReadLevelTable(chain, ins.EepromLevel1Addr, offset, how.levelBlockBytes, ins.LevelTable1, 0, progress))
    return false;
  if (!ReadLevelTable(chain, ins.EepromLevel2Addr, offset, how.levelBlockBytes, ins.LevelTable2, 25, progress))
    return false;

  // Records of three bytes, level byte first, then the amplitude word high
  // byte first; the last block holds 30 of them, then the end byte.
  double a = ins.EepromRxCalAddr;
  int record = 1;
  for (int b = 1; b <= kRxBlocks; ++b) {
    const bool read = chain.Read(kRxBlockBytes, a, kBlockReplyMs, kRxMessages, [&how, &record, b](const std::string& r) {
      for (int k = 1; k <= 118; k += 3) {
        if (b == kRxBlocks && k >= 91) {
          if (k == 91 && how.rxEndByte) how.rxEndByte(Byte(r, k));
          continue;
        }
        if (how.rxRecord) how.rxRecord(record, Byte(r, k), Byte(r, k + 1) * 256 + Byte(r, k + 2));
        ++record;
      }
    });
    if (!read) return false;
    if (b % 5 == 0) progress.Set(50 + b * 50 / kRxBlocks);
    a += kRxBlockBytes;
  }
  if (how.rxWhole) chain.Then(how.rxWhole);

  if (how.dcCorrection) {
    const bool read = chain.Read(1, ins.EepromRxDcAddr, kDcReplyMs, kDcMessages, [&ins](const std::string& r) {
      ins.RxDcOffsetCorr = static_cast<float>((Byte(r, 1) - 128) / 10.0);
    });
    if (!read) return false;
  }
  return chain.Close();
}

}  // namespace qv
