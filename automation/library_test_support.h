#pragma once
// A small fixture for the library's tests: a fresh library context on the
// test's thread, every port number leading nowhere except the emulator (on
// COM3 unless told otherwise), scripted message boxes, the transcript, and a
// fresh folder of its own that is also the data folder (QUORVIEW_ROOT).

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <functional>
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

// What the port `search` answers once it `reached` the emulator `on`; the
// search is made again while it did not. The search gives a port 100 ms for
// each answer, and the library keeps that limit; on a busy machine the
// emulator's thread can be kept off the processor for longer, and the search
// then rightly finds nothing (or, for a late identity, another model). Tests
// that need the emulator reached are not about that race. Before each new
// search the emulator has dealt with everything the last one sent, and the
// transcript of the missed search is dropped (and whatever `missed` drops),
// so the test sees one search that reached it. A search that can never reach
// it still fails.
inline int SearchUntilReached(const std::function<int()>& search, const std::function<bool(int)>& reached,
                              emu::Emulator& on, const std::function<void()>& missed = {}) {
  constexpr int kAttempts = 5;
  int found = 0;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    found = search();
    if (reached(found) || attempt == kAttempts || !on.waitUntilIdle(5000)) break;
    on.clearTranscript();
    if (missed) missed();
  }
  return found;
}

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
  // The emulator on `port`; FindEmulator then finds it there.
  void StartEmulator(int port = 3) { AssignPort(port, emu.start()); }
  void Connect(int port = 3) {
    StartEmulator(port);
    ASSERT_EQ(FindEmulator(port), port);
    emu.clearTranscript();
    dialogs->log.clear();
  }
  // The port search (FND, or the client's `search`), made again while it
  // misses the emulator on `port`.
  int FindEmulator(int port = 3, std::function<int()> search = {}) {
    if (!search) search = [&] { return q->FND(); };
    return SearchAgainWhileMissed(search, [port](int found) { return found == port; }, emu);
  }
  // SearchUntilReached, also dropping the missed searches' messages.
  int SearchAgainWhileMissed(const std::function<int()>& search, const std::function<bool(int)>& reached,
                             emu::Emulator& on) {
    return SearchUntilReached(search, reached, on, [&] {
      dialogs->log.clear();
      ++missedSearches;
    });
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
  int missedSearches = 0;  // searches FindEmulator made again
};

}  // namespace qv::lib::testing
