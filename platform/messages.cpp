/*
 * Routes every dialog through one replaceable implementation held in a process-wide, mutex-guarded
 * slot. Messages() returns a forwarder that looks up the slot at the start of each call and holds
 * a shared_ptr to it for that call. Because of this, SetMessages can swap the implementation while
 * another thread is still inside a call. The replaced one comes back wrapped in HeldDialogs, which
 * shares ownership with the calls still running, and it is unwrapped when installed again. If
 * nothing has been installed, the first call installs UnattendedDialogs.
 */
#include "platform/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace qv {

// MsgStyle::None, and any value outside the enum, ends up as "none".
const char* StyleName(MsgStyle s) {
  switch (s) {
    case MsgStyle::Critical: return "critical";
    case MsgStyle::Question: return "question";
    case MsgStyle::Exclamation: return "exclamation";
    case MsgStyle::Information: return "information";
    case MsgStyle::None: break;
  }
  return "none";
}

// A value outside the enum falls through to "OK".
const char* ButtonsName(MsgButtons b) {
  switch (b) {
    case MsgButtons::OK: return "OK";
    case MsgButtons::OKCancel: return "OKCancel";
    case MsgButtons::AbortRetryIgnore: return "AbortRetryIgnore";
    case MsgButtons::YesNoCancel: return "YesNoCancel";
    case MsgButtons::YesNo: return "YesNo";
    case MsgButtons::RetryCancel: return "RetryCancel";
  }
  return "OK";
}

// AbortRetryIgnore offers neither Cancel nor No, so it is answered with Abort.
MsgResult DefaultAnswer(MsgButtons b) {
  switch (b) {
    case MsgButtons::OKCancel:
    case MsgButtons::YesNoCancel:
    case MsgButtons::RetryCancel: return MsgResult::Cancel;
    case MsgButtons::YesNo: return MsgResult::No;
    case MsgButtons::AbortRetryIgnore: return MsgResult::Abort;
    case MsgButtons::OK: break;
  }
  return MsgResult::OK;
}

namespace {

// The installed implementation. A call takes its own hold on it, so one
// installed meanwhile (a client swapping its message handler on another
// thread, say) leaves the old one alive until its last call has returned.
struct Installed {
  std::mutex lock;
  std::shared_ptr<Dialogs> dialogs;
};

Installed& Seam() {
  // Never destroyed: a thread may still ask something while the process ends.
  static Installed* installed = new Installed;
  return *installed;
}

std::shared_ptr<Dialogs> Current() {
  // The shared_ptr is copied under the lock, and that copy keeps the implementation alive for the
  // whole call, even if it is swapped out meanwhile.
  Installed& seam = Seam();
  std::lock_guard<std::mutex> hold(seam.lock);
  // The window program installs the Qt dialogs at start-up; anything that
  // runs before that (or without windows) answers unattended.
  if (!seam.dialogs) seam.dialogs = std::make_shared<UnattendedDialogs>();
  return seam.dialogs;
}

// What SetMessages hands back: the previous implementation, still shared
// with the calls in flight; installed again, it is unwrapped.
class HeldDialogs final : public Dialogs {
 public:
  explicit HeldDialogs(std::shared_ptr<Dialogs> d) : d_(std::move(d)) {}
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style, const std::string& title) override {
    return d_->MsgBox(text, buttons, style, title);
  }
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override { return d_->OpenFileName(r); }
  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override { return d_->SaveFileName(r); }
  std::optional<std::int32_t> ChooseColour(std::int32_t initial) override { return d_->ChooseColour(initial); }
  bool ChoosePrinter(QPrinter& printer) override { return d_->ChoosePrinter(printer); }

  // d_ is public so that SetMessages can take the shared implementation back out of the wrapper.
  std::shared_ptr<Dialogs> d_;
};

// Messages() itself: every call goes to the implementation installed at
// the moment it starts.
class CurrentDialogs final : public Dialogs {
 public:
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style, const std::string& title) override {
    return Current()->MsgBox(text, buttons, style, title);
  }
  std::optional<std::string> OpenFileName(const FileDialogRequest& r) override { return Current()->OpenFileName(r); }
  std::optional<std::string> SaveFileName(const FileDialogRequest& r) override { return Current()->SaveFileName(r); }
  std::optional<std::int32_t> ChooseColour(std::int32_t initial) override { return Current()->ChooseColour(initial); }
  bool ChoosePrinter(QPrinter& printer) override { return Current()->ChoosePrinter(printer); }
};

}  // namespace

bool UnattendedMode() {
  // Only exactly "1" counts. An unset variable, "true" or "01" all give false.
  const char* u = std::getenv("QUORVIEW_UNATTENDED");
  return u && std::strcmp(u, "1") == 0;
}

Dialogs& Messages() {
  // The forwarder holds no state and is never deleted, like the slot itself.
  static CurrentDialogs* current = new CurrentDialogs;
  return *current;
}

std::unique_ptr<Dialogs> SetMessages(std::unique_ptr<Dialogs> d) {
  std::shared_ptr<Dialogs> next;
  // Reinstalling a hold returned earlier puts back the shared object itself, not a wrapper around
  // it. This is why nested scoped installs never build a chain. A null d empties the slot, and the
  // next call then creates a fresh UnattendedDialogs.
  if (auto* held = dynamic_cast<HeldDialogs*>(d.get())) next = std::move(held->d_);
  else next = std::move(d);
  std::shared_ptr<Dialogs> previous;
  {
    Installed& seam = Seam();
    std::lock_guard<std::mutex> hold(seam.lock);
    previous = std::exchange(seam.dialogs, std::move(next));
  }
  // nullptr when the slot was still empty, meaning no call had yet created the default.
  if (!previous) return nullptr;
  // The caller receives only a share. Dropping it destroys the implementation only once the last
  // call still running inside it has returned.
  return std::make_unique<HeldDialogs>(std::move(previous));
}

MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style, const std::string& title) {
  return Messages().MsgBox(text, buttons, style, title);
}

// --- scripted -------------------------------------------------------------

MsgResult ScriptedDialogs::MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                                  const std::string& title) {
  // onPrompt runs before the message is logged or answered, so a test can act on the prompt first.
  if (onPrompt) onPrompt(text);
  log.push_back({"msgbox", style, title, text, buttons});
  if (msgAnswers.empty()) return DefaultAnswer(buttons);
  const MsgResult r = msgAnswers.front();
  msgAnswers.pop_front();
  return r;
}

std::optional<std::string> ScriptedDialogs::OpenFileName(const FileDialogRequest& r) {
  log.push_back({"open", MsgStyle::None, r.title, r.filter, MsgButtons::OKCancel});
  // OpenFileName and SaveFileName take from the one textAnswers queue in call order. A queued
  // nullopt stands for a cancelled dialog, just like an empty queue.
  if (textAnswers.empty()) return std::nullopt;
  auto a = textAnswers.front();
  textAnswers.pop_front();
  return a;
}

std::optional<std::string> ScriptedDialogs::SaveFileName(const FileDialogRequest& r) {
  log.push_back({"save", MsgStyle::None, r.title, r.filter, MsgButtons::OKCancel});
  if (textAnswers.empty()) return std::nullopt;
  auto a = textAnswers.front();
  textAnswers.pop_front();
  return a;
}

std::optional<std::int32_t> ScriptedDialogs::ChooseColour(std::int32_t) {
  log.push_back({"colour", MsgStyle::None, "", "", MsgButtons::OKCancel});
  if (colourAnswers.empty()) return std::nullopt;
  auto a = colourAnswers.front();
  colourAnswers.pop_front();
  return a;
}

bool ScriptedDialogs::ChoosePrinter(QPrinter& printer) {
  log.push_back({"printer", MsgStyle::None, "", "", MsgButtons::OKCancel});
  if (printerAnswers.empty()) return false;
  const bool a = printerAnswers.front();
  printerAnswers.pop_front();
  // printerSetup runs only when the queued answer is true.
  if (a && printerSetup) printerSetup(printer);
  return a;
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
  auto d = std::make_unique<ScriptedDialogs>();
  // The raw pointer is taken before ownership moves into the seam; it points at the object the
  // seam now holds.
  d_ = d.get();
  previous_ = SetMessages(std::move(d));
}

// Installing previous_ drops the scripted object once no call holds it. If nothing was installed
// before, the slot becomes empty again.
ScopedScriptedDialogs::~ScopedScriptedDialogs() { SetMessages(std::move(previous_)); }

// --- unattended -----------------------------------------------------------

namespace {
void Line(const char* style, const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s|%s|%s\n", style, title.c_str(), text.c_str());
  // Flushed so that the line is written out before the call returns its answer.
  std::fflush(stderr);
}
}  // namespace

MsgResult UnattendedDialogs::MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                                    const std::string& title) {
  Line(StyleName(style), title, text);
  return DefaultAnswer(buttons);
}

std::optional<std::string> UnattendedDialogs::OpenFileName(const FileDialogRequest& r) {
  Line("open", r.title, r.filter);
  return std::nullopt;
}

std::optional<std::string> UnattendedDialogs::SaveFileName(const FileDialogRequest& r) {
  Line("save", r.title, r.filter);
  return std::nullopt;
}

std::optional<std::int32_t> UnattendedDialogs::ChooseColour(std::int32_t) {
  Line("colour", "", "");
  return std::nullopt;
}

bool UnattendedDialogs::ChoosePrinter(QPrinter&) {
  Line("printer", "", "");
  return false;
}

}  // namespace qv
