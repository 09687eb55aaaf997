#pragma once
// The lowest layer between the program and the analyser: port search, ready
// probe, sending, reply collection against a silence time-out, and the ADC
// word conversion. Every conversation is built from these operations.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "link/state.h"

namespace qv {

class SerialPort;

// How a reply collection treats what the caller has around it.
struct ReplyWait {
  // Told how many bytes have come, before each wait for more.
  std::function<void(std::size_t)> progress;
  // A port that is closed before the wait begins (no instrument) is waited
  // out to the exact time-out instead of ending the wait at once. A port
  // that closes under the wait ends it either way.
  bool waitOutClosedPort = false;
  // The reply is made of receiver words (three bytes, most significant
  // first), each the sum of this many 16-bit samples: a word above
  // wordAverages x 65535 cannot come from the instrument. 0: not words.
  int wordAverages = 0;
  // A reply that stopped part-way is drained, so its rest cannot open the
  // next reply. A caller that closes the port next has no use for that.
  bool drainPartWay = true;
};

struct CollectedReply {
  std::string bytes;
  // The line was silent for the time-out, or the port went away.
  bool noResponse = false;
  // More bytes than the count came: a byte that is not the instrument's
  // shifted the reply.
  bool surplus = false;
  // A receiver word the instrument cannot send (see ReplyWait::wordAverages).
  bool badWord = false;
  // For a probe that checks the reply before it (ProbeLine::Check): bytes
  // were waiting, or came in front of the answer. They belong to that reply,
  // which was therefore not whole. The answer itself is judged by Failed().
  bool inFront = false;
  // Nothing of a failed reply may be believed.
  bool Failed() const { return noResponse || surplus || badWord; }
};

// Collects reply bytes until `count` arrived or the line was silent for
// `timeoutMs`; every arrival re-arms the silence time-out. Every waiting byte
// is taken, so a failed reply may be longer than `count`; more than `count`
// is `surplus`, and for word replies a word beyond what the instrument can
// sum is `badWord`. That the reply is whole, with no byte of it still on its
// way, is proven only by the instrument's next answer (CloseReply, or the
// next exchange's ProbeLine::Check probe): the line keeps order, and the
// instrument sends its whole reply before it answers the next "Q". Both the
// program's link and the automation library read their replies through
// this. A reply that stopped part-way is drained (DrainUntilQuiet) before it
// is returned, unless the caller says otherwise.
CollectedReply CollectReply(SerialPort& port, int count, double timeoutMs, const ReplyWait& wait = {});

// True when every whole three-byte word of `bytes` is at most
// numAverages x 65535, the largest sum of numAverages 16-bit samples.
bool WordsWithinAverages(std::string_view bytes, int numAverages);

// The protocol has no framing: a byte still on the line when an exchange
// begins (a late probe answer, the rest of a reply that timed out, noise)
// would be read as the first byte of its reply and shift every value after
// it, and a byte of a reply that the adaptor hands over late would be taken
// for the next one. So a conversation's first probe goes out on a cleared
// line, every later probe checks that nothing of the reply before it is still
// coming, and a probe answer with more bytes around it is not believed.

// Drops every byte waiting on the line.
void DiscardWaiting(SerialPort& port);
// Clears the line, then sends the ready probe "Q": the answer read next is
// the instrument's answer to this probe.
void SendReadyProbe(SerialPort& port);

// What a probe does with the line before it.
enum class ProbeLine {
  // Nothing on the line belongs to a believed reply (a conversation begins,
  // or the exchange before failed): what waits is dropped.
  Clear,
  // The probe closes the reply before it: what waits, or comes in front of
  // the answer, is that reply's and fails it (CollectedReply::inFront); the
  // answer must then be exactly "R" or "S".
  Check,
};

// How often a probe whose answer came with more bytes around it is tried
// again: the instrument may still be streaming a sweep that ended badly.
constexpr int kProbeAttempts = 3;

// Silence that ends a drain: longer than the gaps within a reply and than
// the lateness of an answer that just missed its time-out.
constexpr double kDrainQuietMs = 250;
// A line that never falls quiet (a long sweep still streaming, noise) is
// left after this long; the next probe clears what came meanwhile.
constexpr double kDrainLimitMs = 5000;

struct ProbeHow {
  ProbeLine line = ProbeLine::Clear;
  int attempts = kProbeAttempts;
  // Bound of the drain between attempts (see DrainUntilQuiet).
  double drainLimitMs = kDrainLimitMs;
};

// Sends the ready probe and reads its one-character answer. An answer with
// more bytes around it is not an answer: the line is drained and the probe
// sent again on a cleared line, at most `how.attempts` times in all, and not
// once more when the drain never found the line quiet. A silent instrument is
// not asked again: the probe's time-out stays what the caller gave. Returns
// the last attempt's reply (with `inFront` from the first); the caller judges
// the character.
CollectedReply ProbeReady(SerialPort& port, double timeoutMs, const ReplyWait& wait = {}, const ProbeHow& how = {});

// True when the answer of a ProbeLine::Check probe closes the reply before
// it: exactly "R" or "S", with nothing waiting or in front of it.
bool ClosesReply(const CollectedReply& probe);
// What a probe found of the reply before it.
enum class ReplyClosing {
  Whole,     // the instrument's answer came alone: every byte of the reply had come
  NotWhole,  // bytes of the reply came in front of the answer
  NoAnswer,  // the instrument did not answer "R" or "S"
};
ReplyClosing ClosingOf(const CollectedReply& probe);
// The closing probe of a reply that no exchange follows at once: true when
// the instrument's answer closes it (ClosesReply), so that every byte of the
// reply had come. Otherwise the line has been drained and probed again before
// this returns, so the next exchange starts on a quiet line.
bool CloseReply(SerialPort& port, double timeoutMs, const ReplyWait& wait = {});

// Drops what arrives until the line has been silent for kDrainQuietMs, for
// at most `limitMs`. True when the line fell quiet (or the port is closed:
// nothing more can come).
bool DrainUntilQuiet(SerialPort& port, double limitMs = kDrainLimitMs);

// Longest wait for the "XX" that ends an aborted sweep.
constexpr double kAbortWaitMs = 1000;
// Waits until the bytes of an aborted sweep end with "XX", for at most
// kAbortWaitMs; `text` receives what came. False when "XX" did not come.
bool WaitForAbortEnd(SerialPort& port, std::string& text);
// Ends a sweep whose reply failed, before anything else is sent: an
// instrument still in its sweep ignores every command but the abort. With
// `mayAbort` (firmware that knows it) the sweep is aborted with "O" and its
// "XX" awaited; then the line is drained until quiet.
void StopFailedSweep(SerialPort& port, bool mayAbort);

constexpr const char* kModelNumber = "ZT40-22-07";
constexpr const char* kLineSettings = "115200,N,8,1";
constexpr double kProbeTimeoutMs = 2000;
constexpr double kSearchTimeoutMs = 100;
// The search's bound on draining a port whose probe answer came crowded (a
// sweep of an earlier session still running out): a port still talking
// after it is passed over, not asked again.
constexpr double kSearchDrainLimitMs = 500;
// Bound for the replies of "T", "Y9" and "YJ", which the instrument always
// sends at once: an instrument that went away must not hang the program.
constexpr double kBoundedReplyTimeoutMs = 2000;

// Reads one reply through the caller's own reader, so its flags are set as
// its other reads set them.
using ReplyReader = std::function<CollectedReply(int count, double timeoutMs)>;

// What an open port answers the search's questions.
enum class ModelAnswer { None, OurModel, OtherModel };
// The ready probe and the model query of the search on an open port; another
// model is reported ("Wrong model instrument").
ModelAnswer AskModel(SerialPort& port, const ReplyReader& read);

// How the search treats the ports it tries.
struct PortSearch {
  int inBufferSize = 0;
  // A port that stays silent or answers as another model is closed at once,
  // so it is not held from other programs.
  bool releaseOthers = false;
  ReplyReader read;
};
// Searches COM1..COM16 for the analyser: the number of the first port that
// answers the ready probe, when it is our model; 0 when none answered or the
// first one answering is of another model. Our model's port is left open.
int FindAnalyserPort(SerialPort& port, const PortSearch& how);

class SerialLink {
 public:
  SerialLink(SerialPort& port, LinkState& state) : port_(port), state_(state) {}

  // Searches COM1..COM16 for the analyser; `port` receives 1..16, or 0 when
  // none answered or the first one answering is of another model. Nothing
  // an instrument found holds is known.
  void OpenComPort(std::int16_t& port);
  // Writes the bytes unchanged. A port that vanished is closed by the port
  // object; the next probe then goes unanswered.
  void SendString(std::string_view text);
  // Collects a reply (CollectReply); sets NoResponse when it failed: time-out,
  // surplus bytes or impossible words. `wait` lets the caller use the time
  // the reply spends on the line.
  std::string ReadReply(int count, double timeoutMs, const ReplyWait& wait = {});
  // ReadReply without its closing probe, for a caller whose next exchange
  // begins with CheckReady(ProbeLine::Check), or that calls CloseReply() when
  // none follows: the reply may be believed only once that answer came alone.
  std::string ReadUnclosedReply(int count, double timeoutMs, const ReplyWait& wait = {});
  // Opens the port if it is closed. A port that went away (adaptor
  // unplugged, instrument switched off) may come back with anything on it:
  // reopened, it is asked for its model as the search does, and closed
  // again when nothing answers or another model does ("Wrong model
  // instrument"); the caller's probe then goes unanswered. Once our model
  // answers, Relinked runs before the caller goes on. A lost link forgets
  // what the instrument held (LinkState::holds). False when another model
  // is on the line: it has been reported, and the caller sends nothing and
  // reports nothing more.
  bool EnsurePortOpen();
  // How many times Relinked has run: a caller that sees it run under its
  // own EnsurePortOpen knows the re-link sent the settings.
  int Relinks() const { return relinks_; }
  // For as long as it lives, one action that runs several conversations,
  // each opening the port (the periodic job: offsets, then temperature),
  // asks another model on the line once: after that answer the port stays
  // closed for the rest of the action, so the person sees one "Wrong model
  // instrument" for it. Outside such an action every opening asks.
  class OneModelCheck {
   public:
    explicit OneModelCheck(SerialLink& link) : link_(link), outer_(link.oneModelCheck_) {
      link_.oneModelCheck_ = true;
    }
    ~OneModelCheck() {
      link_.oneModelCheck_ = outer_;
      if (!outer_) link_.otherModel_ = false;
    }
    OneModelCheck(const OneModelCheck&) = delete;
    OneModelCheck& operator=(const OneModelCheck&) = delete;

   private:
    SerialLink& link_;
    bool outer_;
  };
  // What the program does for an instrument that is back: it may have lost
  // the frequency plan.
  std::function<void()> Relinked;
  // Probes (ProbeReady) and sets NoResponse unless the answer is exactly
  // "R" or "S". With ProbeLine::Check the probe also closes the reply read
  // before it: bytes of that reply still coming set NoResponse as well (the
  // line is left drained and ready). Returns what the probe found.
  ReplyClosing CheckReady(ProbeLine line = ProbeLine::Clear);
  // Closes the reply just read (serial_link CloseReply); sets NoResponse
  // when it was not whole or the instrument did not answer.
  void CloseReply();

  bool NoResponse() const { return state_.NoResponse != 0; }
  SerialPort& Port() { return port_; }
  LinkState& State() { return state_; }

 private:
  // ReadReply with this link's NoResponse.
  ReplyReader Reader();

  SerialPort& port_;
  LinkState& state_;
  // The port went away and no instrument of ours has answered on it since.
  bool lost_ = false;
  int relinks_ = 0;
  // Within a OneModelCheck: whether another model has answered already.
  bool oneModelCheck_ = false;
  bool otherModel_ = false;
};

// Volts of one ADC word (three bytes, most significant first): the word is the
// sum of `numAverages` 16-bit samples. The bytes are doubles so that the
// library's float bytes come through exactly as its clients gave them.
double AdcToVolts(double hi, double mid, double lo, int numAverages);

// Two-byte form of an address or point number: high byte first.
std::string AddressBytes(long value);

}  // namespace qv
