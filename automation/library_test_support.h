#pragma once
// A small fixture for the library's tests: a fresh library context on the
// test's thread, every port number leading nowhere except the emulator (on
// COM3 unless told otherwise), scripted message boxes, the transcript, and a
// fresh folder of its own that is also the data folder (QUORVIEW_ROOT).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "automation/context.h"
#include "automation/quorlink2.h"
#include "automation/quorlink2_c.h"
#include "tests/qt_app.h"
#include "emulator/emulator.h"
#include "platform/messages.h"

namespace qv::lib::testing {

inline void AssignPort(int n, const std::string& path) {
  setenv(("QUORVIEW_COM" + std::to_string(n)).c_str(), path.c_str(), 1);
}

inline void IsolatePorts() {
  for (int n = 1; n <= 16; ++n) AssignPort(n, "/nonexistent/ql2-com" + std::to_string(n));
}

// Sets an environment variable for a scope, then puts it back as it was.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// A terminal that accepts bytes and never answers.
class SilentDevice {
 public:
  SilentDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  ~SilentDevice() { close(master_); }
  const std::string& path() const { return path_; }

 private:
  int master_ = -1;
  std::string path_;
};

// The client's prompt handler for one scope; the fixture's scripted dialogs
// are kept aside meanwhile and come back afterwards.
class PromptHandler {
 public:
  PromptHandler(ql2_message_handler handler, void* user) : kept_(SetMessages(std::make_unique<UnattendedDialogs>())) {
    ql2_set_message_handler(handler, user);
  }
  ~PromptHandler() { SetMessages(std::move(kept_)); }

 private:
  std::unique_ptr<Dialogs> kept_;
};

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test program is the client with an application of its own: the
    // windows are shown on the test's thread, where its drivers act on them.
    qv::testing::EnsureQtApp();
    IsolatePorts();
    ResetThreadContext();
    q = std::make_unique<Quorlink_02>();
  }
  // The emulator on `port`; FND then finds it there.
  void StartEmulator(int port = 3) { AssignPort(port, emu.start()); }
  void Connect(int port = 3) {
    StartEmulator(port);
    ASSERT_EQ(q->FND(), port);
    emu.clearTranscript();
    dialogs->log.clear();
  }
  LibraryState& st() { return *q->context().state; }
  std::vector<std::string> Transcript(bool full = false) const {
    std::vector<std::string> out;
    for (const emu::ReceivedCommand& c : emu.transcript()) out.push_back(c.text(full));
    return out;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const RecordedMessage& m : dialogs->log) out.push_back(std::string(StyleName(m.style)) + "|" + m.title + "|" + m.text);
    return out;
  }

  // A file of the test's own folder.
  std::string TempFile(const std::string& name) const { return temp.filePath(QString::fromStdString(name)).toStdString(); }

  QTemporaryDir temp;
  ScopedEnv root{"QUORVIEW_ROOT", temp.path().toLocal8Bit().constData()};
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<Quorlink_02> q;
};

}  // namespace qv::lib::testing
