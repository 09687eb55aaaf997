#include "platform/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qv {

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

std::unique_ptr<Dialogs>& Installed() {
  static std::unique_ptr<Dialogs> d;
  return d;
}

}  // namespace

bool UnattendedMode() {
  const char* u = std::getenv("QUORVIEW_UNATTENDED");
  return u && std::strcmp(u, "1") == 0;
}

Dialogs& Messages() {
  auto& d = Installed();
  if (!d) {
    // The window program installs the Qt dialogs at start-up; anything that
    // runs before that (or without windows) answers unattended.
    d = std::make_unique<UnattendedDialogs>();
  }
  return *d;
}

std::unique_ptr<Dialogs> SetMessages(std::unique_ptr<Dialogs> d) {
  auto previous = std::move(Installed());
  Installed() = std::move(d);
  return previous;
}

MsgResult MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style, const std::string& title) {
  return Messages().MsgBox(text, buttons, style, title);
}

// --- scripted -------------------------------------------------------------

MsgResult ScriptedDialogs::MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                                  const std::string& title) {
  log.push_back({"msgbox", style, title, text, buttons});
  if (msgAnswers.empty()) return DefaultAnswer(buttons);
  const MsgResult r = msgAnswers.front();
  msgAnswers.pop_front();
  return r;
}

std::optional<std::string> ScriptedDialogs::InputBox(const std::string& prompt, const std::string& title,
                                                     const std::string&) {
  log.push_back({"input", MsgStyle::None, title, prompt, MsgButtons::OKCancel});
  if (textAnswers.empty()) return std::nullopt;
  auto r = textAnswers.front();
  textAnswers.pop_front();
  return r;
}

std::optional<std::string> ScriptedDialogs::OpenFileName(const FileDialogRequest& r) {
  log.push_back({"open", MsgStyle::None, r.title, r.filter, MsgButtons::OKCancel});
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
  if (a && printerSetup) printerSetup(printer);
  return a;
}

ScopedScriptedDialogs::ScopedScriptedDialogs() {
  auto d = std::make_unique<ScriptedDialogs>();
  d_ = d.get();
  previous_ = SetMessages(std::move(d));
}

ScopedScriptedDialogs::~ScopedScriptedDialogs() { SetMessages(std::move(previous_)); }

// --- unattended -----------------------------------------------------------

namespace {
void Line(const char* style, const std::string& title, const std::string& text) {
  std::fprintf(stderr, "%s|%s|%s\n", style, title.c_str(), text.c_str());
  std::fflush(stderr);
}
}  // namespace

MsgResult UnattendedDialogs::MsgBox(const std::string& text, MsgButtons buttons, MsgStyle style,
                                    const std::string& title) {
  Line(StyleName(style), title, text);
  return DefaultAnswer(buttons);
}

std::optional<std::string> UnattendedDialogs::InputBox(const std::string& prompt, const std::string& title,
                                                       const std::string&) {
  Line("input", title, prompt);
  return std::nullopt;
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
